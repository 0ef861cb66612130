#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tallowcap {

// Shortens a text to fit `width` cells with a visible ellipsis, keeping its end, so a long root path
// is never cut silently.
std::string fitWithEllipsis(const std::string& text, std::size_t width);

// A text in lines of at most `width` characters, broken at blanks where there are any (a long path
// is broken where it must).
std::vector<std::string> wrapToWidth(const std::string& text, std::size_t width);

// The column that centres a text of `length` cells on the 80-column row, (80 - length) / 2 as the
// screens centre, and never left of column 1: a text of 79 cells or more starts there.
int centredColumn(std::size_t length);

}  // namespace tallowcap
