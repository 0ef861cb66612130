/*
 * Keeps one line and a write position between calls, so a line may arrive split over several
 * feeds; a newline or flush sends it to emit_.
 */
#include "platform/program_output.h"

namespace dos {

void LineCollapser::feed(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            endLine();
        } else if (c == '\b') {
            if (cursor_ > 0) --cursor_;
        } else if (c == '\r') {
            cursor_ = 0;
        } else if (c == '\t') {
            // Blanks overwrite what is there, up to the next multiple of 8: from column 3 five are
            // written, from 8 eight.
            do {
                feed(" ");
            } while (cursor_ % 8 != 0);
        } else if (byte < 0x20 || byte == 0x7F) {
            // A bell, an escape and the like draw nothing.
        } else {
            // The cursor never passes the line's end, so push_back lands at it; "abc\rX" leaves
            // "Xbc".
            if (cursor_ < line_.size()) {
                line_[cursor_] = c;
            } else {
                line_.push_back(c);
            }
            ++cursor_;
        }
    }
}

void LineCollapser::flush() {
    if (!line_.empty()) endLine();
}

void LineCollapser::endLine() {
    std::size_t end = line_.size();
    while (end > 0 && line_[end - 1] == ' ') --end;
    std::string out = line_.substr(0, end) + '\n';
    // Reset before emit_ runs, so pending() is already false inside the callback.
    line_.clear();
    cursor_ = 0;
    emit_(out);
}

}  // namespace dos
