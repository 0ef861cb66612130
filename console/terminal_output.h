#pragma once
// The console's frame as terminal output: a shadow of what the terminal shows, its cursor and its
// pen, and the shortest bytes that turn it into the next frame.
//
// Only cells that differ from the shadow are sent, in runs along a row; the cursor moves by the
// shortest of the terminal's absolute and relative motions (or not at all, when the previous run
// ended where the next begins); the pen changes only in what differs between successive cells; a
// screen that mostly goes blank is cleared first; nothing is reset at the end of an update. The
// bytes are returned, not written, so that tests can feed them to a terminal emulator.
#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/terminal_caps.h"

namespace console::terminal {

class FrameWriter {
public:
    explicit FrameWriter(const Capabilities& caps);

    // The terminal's size; the grid shows in its top-left 80x25 corner.
    void resize(int rows, int columns);
    // The terminal shows something unknown (at the start, after another program or a resize):
    // the next frame clears it and paints every cell.
    void forget();
    // Bytes that make the terminal show `state`: its cells, and its cursor's place, visibility and
    // shape. "" when the terminal shows it already.
    std::string frame(const State& state);

    // For leaving the full screen. Rows and columns are 1-based.
    std::string moveCursor(int row, int column);
    std::string setPen(std::uint8_t attr);
    std::string resetPen();     // the terminal's own colours
    std::string showCursor();   // visible, in the terminal's own style
    bool styledCursor() const { return styled_; }  // a cursor style was sent at some time

private:
    // The shortest way there; `forGlyph` allows none where a glyph written next wraps onto it.
    std::string cheapestMove(int row, int column, bool forGlyph = true) const;
    void write(std::string& out, int row, int column, Cell cell);
    bool penFits(Cell cell) const;

    const Capabilities& caps_;
    std::array<std::string, 256> glyphs_;
    std::array<Pen, 256> pens_;
    std::array<std::uint32_t, kRows * kColumns> shadow_{};
    int rows_ = kRows, columns_ = kColumns;

    Pen pen_;
    bool penKnown_ = false;
    int cursorRow_ = 0, cursorColumn_ = 0;  // 0-based
    bool cursorKnown_ = false;
    bool wrapPending_ = false;  // a glyph went into the last column: the next one starts the next row
    int shownVisible_ = -1;
    int shownShape_ = -1;
    bool styled_ = false;
};

}  // namespace console::terminal
