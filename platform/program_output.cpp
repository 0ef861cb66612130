#include "platform/program_output.h"

namespace dos {

// The bytes of an escape sequence, taken as a terminal's parser takes them; true when the byte
// belonged to one and is spent.
bool LineCollapser::inSequence(unsigned char byte) {
    constexpr unsigned char kEsc = 0x1B, kCan = 0x18, kSub = 0x1A, kBel = 0x07;
    if (sequence_ == Sequence::None) {
        if (byte != kEsc) return false;
        sequence_ = Sequence::Escape;
        return true;
    }
    // CAN and SUB cut any sequence short; ESC starts another.
    if (byte == kCan || byte == kSub) {
        sequence_ = Sequence::None;
        return true;
    }
    switch (sequence_) {
        case Sequence::Escape:
            if (byte == kEsc) return true;
            if (byte == '[') {
                sequence_ = Sequence::Control;
            } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
                sequence_ = Sequence::String;
            } else if (byte >= 0x20 && byte <= 0x2F) {
                // an intermediate: the final byte follows
            } else if (byte >= 0x30 && byte <= 0x7E) {
                sequence_ = Sequence::None;
            } else if (byte < 0x20) {
                return false;  // a control inside a sequence acts as ever
            }
            return true;
        case Sequence::Control:
            if (byte == kEsc) {
                sequence_ = Sequence::Escape;
                return true;
            }
            if (byte < 0x20) return false;
            if (byte >= 0x40 && byte <= 0x7E) sequence_ = Sequence::None;
            return true;
        case Sequence::String:
            if (byte == kBel) sequence_ = Sequence::None;
            if (byte == kEsc) sequence_ = Sequence::StringEscape;
            return true;
        case Sequence::StringEscape:
            sequence_ = byte == '\\' ? Sequence::None : byte == kEsc ? Sequence::StringEscape : Sequence::String;
            return true;
        case Sequence::None:
            break;
    }
    return false;
}

void LineCollapser::put(char c) {
    if (cursor_ < line_.size()) {
        line_[cursor_] = c;
    } else {
        line_.push_back(c);
    }
    ++cursor_;
}

void LineCollapser::feed(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && sequence_ == Sequence::None) {
            put(c);
        } else if (inSequence(byte)) {
            // spent
        } else if (c == '\n') {
            endLine();
        } else if (c == '\b') {
            if (cursor_ > 0) --cursor_;
        } else if (c == '\r') {
            cursor_ = 0;
        } else if (c == '\t') {
            do {
                put(' ');
            } while (cursor_ % 8 != 0);
        }
        // A bell and the other control codes draw nothing.
    }
}

void LineCollapser::flush() {
    if (!line_.empty()) endLine();
}

void LineCollapser::endLine() {
    std::size_t end = line_.size();
    while (end > 0 && line_[end - 1] == ' ') --end;
    line_.resize(end);
    line_ += '\n';
    emit_(line_);
    line_.clear();
    cursor_ = 0;
}

}  // namespace dos
