#include "common/ellipsis.h"

namespace tallowcap {

std::string fitWithEllipsis(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    return "..." + text.substr(text.size() - (width - 3));
}

int centredColumn(std::size_t length) { return length >= 78 ? 1 : static_cast<int>(80 - length) / 2; }

}  // namespace tallowcap
