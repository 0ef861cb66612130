/*
 * Steps through a batch's lines for the interpreter. A jump rewinds the reader and scans from the
 * top, so the first of two equal labels wins and the next read gives the line after it. Once
 * ended, a batch yields nothing until a found label or a new reader revives it.
 */
#include "platform/batch_file.h"

#include "platform/dos_text.h"

namespace dos {

std::optional<std::string> TextLineReader::next() {
    if (at_ >= text_.size()) return std::nullopt;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string::npos) end = text_.size();
    std::string line = text_.substr(at_, end - at_);
    // May land one past the text's size after an unterminated last line, which the >= test above
    // allows for.
    at_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> BatchFile::nextLine() {
    if (ended_) return std::nullopt;
    std::optional<std::string> line = lines_->next();
    if (!line) ended_ = true;
    return line;
}

bool BatchFile::jumpTo(std::string_view label) {
    lines_->rewind();
    while (std::optional<std::string> line = lines_->next()) {
        std::string_view text = skipBlanks(*line);
        if (text.empty() || text.front() != ':') continue;
        if (sameIgnoringCase(firstWord(text.substr(1)), label)) {
            ended_ = false;
            return true;
        }
    }
    ended_ = true;
    return false;
}

void BatchFile::replace(std::unique_ptr<LineReader> lines) {
    lines_ = std::move(lines);
    ended_ = false;
}

}  // namespace dos
