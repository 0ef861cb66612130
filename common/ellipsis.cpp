/*
 * Fits text to a character width by trimming or wrapping it, and centres it.
 */
#include "common/ellipsis.h"

namespace tallowcap {

std::string fitWithEllipsis(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    return "..." + text.substr(text.size() - (width - 3));
}

std::vector<std::string> wrapToWidth(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width) {
        // A blank at index width still counts, so a line can be exactly full; one at index 0 would
        // give an empty line.
        std::size_t cut = rest.rfind(' ', width);
        const bool atBlank = cut != std::string::npos && cut > 0;
        if (!atBlank) cut = width;
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, atBlank ? cut + 1 : cut);
    }
    lines.push_back(rest);
    return lines;
}

// At 79 the division would give 0, and past 80 the unsigned subtraction would wrap.
int centredColumn(std::size_t length) { return length >= 78 ? 1 : static_cast<int>(80 - length) / 2; }

}  // namespace tallowcap
