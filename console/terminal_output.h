#pragma once
// The console's frame as terminal output: a shadow of what the terminal shows, its cursor and its
// pen, and the shortest bytes that turn it into the next frame.
//
// Only cells that differ from the shadow are sent, in runs along a row; the cursor moves by the
// shortest of the terminal's absolute and relative motions (or not at all, when the previous run
// ended where the next begins); the pen changes only in what differs between successive cells; a
// screen that mostly goes blank is cleared first; a run of one glyph is repeated (REP) where that
// is shorter; nothing is reset at the end of an update. Glyphs go out as the terminal's glyph
// policy has them (terminal_caps), switching to and from the alternate character set only where a
// glyph needs it. The bytes are returned, not written, so that tests can feed them to a terminal
// emulator.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/terminal_caps.h"

namespace console::terminal {

class FrameWriter {
public:
    FrameWriter(const Capabilities& caps, const Charset& charset);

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
    std::string resetPen();                        // the terminal's own colours
    std::string showCursor();                      // visible, in the terminal's own style
    std::string normalCharacters();                // the alternate character set left, where it may be on
    bool styledCursor() const { return styled_; }  // a cursor style was sent at some time

    // Code page 437 text in the current pen and cursor, as plain lines for the shell's screen.
    std::string plainText(std::string_view cp437);
    // What a frame says, for a terminal too small to show it: one line per row that has words, the
    // drawing characters (lines, shades, blocks) and runs of blanks as single blanks. Code page 437.
    static std::vector<std::string> wordsOf(const State& state);
    // The rows a frame needs: all 25 where row 25 shows anything (a glyph, a coloured blank, the
    // cursor), else 24, since no screen prints there and a blank on black shows nothing.
    static int rowsNeeded(const State& state);

private:
    // The phases of a frame: clearing first where that pays, the rows' changed cells, the cursor.
    // Clears the terminal first where that is shorter (or nothing is known of what it shows); true
    // when it did. Rows unchanged since the last frame are not looked at.
    bool clearFirst(std::string& out, const State& state, int rows, int columns,
                    const std::array<bool, kRows>& unchanged);
    // Which rows hold what they held in the last frame, which the terminal shows: nothing to look at.
    std::array<bool, kRows> rowsAsFramed(const State& state) const;
    void paintRow(std::string& out, const State& state, int row, int columns);
    bool eraseRest(std::string& out, const State& state, int row, int column, int columns);
    int bridge(std::string& out, const State& state, int row, int column, int columns);
    void placeCursor(std::string& out, const State& state, int rows, int columns);
    bool clearsToBlack() const;

    // Rows and columns here are 0-based; the grid and the shadow are kColumns wide whatever the
    // terminal's size.
    static std::size_t index(int row, int column) { return static_cast<std::size_t>(row * kColumns + column); }
    static Cell cellOf(const State& state, int row, int column) { return state.cells[index(row, column)]; }
    // The terminal shows that cell of `state` already.
    bool shows(const State& state, int row, int column) const {
        return shadow_[index(row, column)] == key(cellOf(state, row, column));
    }

    // The shortest way there; `forGlyph` allows none where a glyph written next wraps onto it.
    std::string cheapestMove(int row, int column, bool forGlyph = true) const;
    void write(std::string& out, int row, int column, Cell cell, int count = 1);
    void choosePen(std::string& out, Cell cell);
    void chooseSet(std::string& out, const Glyph& glyph);
    // How many cells from `column` on can go out as one repeat of its glyph; 1 when none.
    int repeatRun(const State& state, int row, int column, int columns) const;
    bool penFits(Cell cell) const;
    // What a cell shows on this terminal, as the shadow keeps it.
    std::uint32_t key(Cell cell) const;

    const Capabilities& caps_;
    std::array<Glyph, 256> glyphs_;
    std::array<Pen, 256> pens_;
    std::array<std::uint8_t, 256> sameGlyph_{}, samePen_{};  // the first code that shows alike
    std::array<std::uint8_t, 8> sameBlank_{};                // the first background a blank shows alike
    std::array<std::uint32_t, kRows * kColumns> shadow_{};
    Grid framed_{};             // the cells of the last frame
    bool framedKnown_ = false;  // false after forget(): every row is looked at
    int rows_ = kRows, columns_ = kColumns;

    Pen pen_;
    bool penKnown_ = false;
    bool alternateOn_ = false, alternateKnown_ = false;
    int cursorRow_ = 0, cursorColumn_ = 0;  // 0-based
    bool cursorKnown_ = false;
    bool wrapPending_ = false;  // a glyph went into the last column: the next one starts the next row
    int shownVisible_ = -1;
    int shownShape_ = -1;
    bool styled_ = false;
};

}  // namespace console::terminal
