#pragma once
#include <array>
#include <cstdint>

namespace console {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kTextAreaRows = 24;  // rows 1-24 scroll; row 25 never moves

// One text-mode cell: a code page 437 character and a PC attribute byte
// (background * 16 + foreground, bit 7 blink).
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

using Grid = std::array<Cell, kRows * kColumns>;

inline constexpr int cellIndex(int row, int column) { return (row - 1) * kColumns + (column - 1); }

}  // namespace console
