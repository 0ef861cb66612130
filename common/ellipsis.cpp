#include "common/ellipsis.h"

namespace tallowcap {

std::string fitWithEllipsis(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    return "..." + text.substr(text.size() - (width - 3));
}

}  // namespace tallowcap
