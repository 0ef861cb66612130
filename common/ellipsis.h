#pragma once
#include <cstddef>
#include <string>

namespace tallowcap {

// Shortens a text to fit `width` cells with a visible ellipsis, keeping its end, so a long root path
// is never cut silently.
std::string fitWithEllipsis(const std::string& text, std::size_t width);

}  // namespace tallowcap
