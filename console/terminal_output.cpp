#include "console/terminal_output.h"

#include <algorithm>
#include <cstring>

namespace console::terminal {
namespace {

constexpr std::uint32_t kUnknownCell = 0xFFFFFFFFu;  // no cell's key: forces it to be sent
constexpr int kClearWorthCells = 400;                // blanked cells from which clearing first is shorter
constexpr int kBridgeCells = 4;                      // unchanged cells rewritten rather than moved over, at most

bool isBlankGlyph(std::uint8_t ch) { return ch == ' ' || ch == 0; }

// What a cell of the console holds as far as the screen goes: a blank shows only its background (its
// foreground and blink cannot be seen).
std::uint32_t keyOf(Cell cell) {
    if (isBlankGlyph(cell.ch)) return 0x10000u | static_cast<std::uint32_t>((cell.attr >> 4) & 7);
    return cell.ch | (static_cast<std::uint32_t>(cell.attr) << 8);
}

const Cell kBlank{' ', 0x07};

}  // namespace

FrameWriter::FrameWriter(const Capabilities& caps, const Charset& charset) : caps_(caps) {
    for (int code = 0; code < 256; ++code) {
        const auto ch = static_cast<std::uint8_t>(code);
        glyphs_[code] = caps_.glyphFor(ch, charset);
        pens_[code] = caps_.penFor(ch);
    }
    // Codes that the terminal shows alike (a stand-in shared by several characters, colours that
    // an 8-colour or monochrome terminal cannot tell apart) are one cell for the shadow.
    for (int code = 0; code < 256; ++code) {
        const auto same = [&](int other) {
            return glyphs_[other].bytes == glyphs_[code].bytes && glyphs_[other].alternate == glyphs_[code].alternate;
        };
        sameGlyph_[code] = static_cast<std::uint8_t>(isBlankGlyph(static_cast<std::uint8_t>(code)) ? ' ' : code);
        for (int other = 0; other < code; ++other)
            if (same(other)) {
                sameGlyph_[code] = sameGlyph_[other];
                break;
            }
        samePen_[code] = static_cast<std::uint8_t>(code);
        for (int other = 0; other < code; ++other)
            if (pens_[other] == pens_[code]) {
                samePen_[code] = static_cast<std::uint8_t>(other);
                break;
            }
    }
    for (int background = 0; background < 8; ++background) {
        sameBlank_[background] = static_cast<std::uint8_t>(background);
        const Pen& pen = pens_[background * 16];
        for (int other = 0; other < background; ++other)
            if (pens_[other * 16].background == pen.background && pens_[other * 16].reverse == pen.reverse) {
                sameBlank_[background] = static_cast<std::uint8_t>(other);
                break;
            }
    }
    forget();
}

std::uint32_t FrameWriter::key(Cell cell) const {
    const std::uint8_t ch = sameGlyph_[cell.ch];
    if (isBlankGlyph(ch)) return 0x10000u | sameBlank_[(cell.attr >> 4) & 7];
    return ch | (static_cast<std::uint32_t>(samePen_[cell.attr]) << 8);
}

void FrameWriter::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    forget();
}

void FrameWriter::forget() {
    shadow_.fill(kUnknownCell);
    framedKnown_ = false;
    penKnown_ = false;
    alternateKnown_ = false;
    cursorKnown_ = false;
    wrapPending_ = false;
    shownVisible_ = -1;
    shownShape_ = -1;
}

bool FrameWriter::penFits(Cell cell) const {
    if (!penKnown_) return false;
    const Pen& want = pens_[cell.attr];
    if (isBlankGlyph(cell.ch)) return pen_.background == want.background && pen_.reverse == want.reverse;
    return pen_ == want;
}

std::string FrameWriter::cheapestMove(int row, int column, bool forGlyph) const {
    if (cursorKnown_ && !wrapPending_ && row == cursorRow_ && column == cursorColumn_) return {};
    // After the last column the next glyph begins the next row by itself.
    if (forGlyph && cursorKnown_ && wrapPending_ && caps_.wrapsLate && caps_.autoMargins && row == cursorRow_ + 1 &&
        column == 0 && row < rows_)
        return {};
    std::string best = caps_.moveTo(row, column);
    const auto consider = [&best](std::string candidate) {
        if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
    };
    if (!cursorKnown_) return best;
    // From a pending wrap only a carriage return is sure to land on the same row.
    const int fromColumn = wrapPending_ ? 0 : cursorColumn_;
    const std::string prefix = wrapPending_ ? caps_.carriageReturn : std::string();
    if (row == cursorRow_) {
        consider(caps_.column(column));
        if (column == fromColumn && wrapPending_) consider(prefix);
        if (column > fromColumn) consider(prefix + caps_.right(column - fromColumn));
        if (column < fromColumn && !wrapPending_) consider(caps_.left(fromColumn - column));
        if (column == 0) consider(caps_.carriageReturn);
        if (column > 0) {
            const std::string right = caps_.right(column);
            if (!right.empty()) consider(caps_.carriageReturn + right);
        }
    } else if (!wrapPending_) {
        if (column == cursorColumn_) {
            consider(caps_.row(row));
            if (row > cursorRow_) consider(caps_.down(row - cursorRow_));
            if (row < cursorRow_) consider(caps_.up(cursorRow_ - row));
        }
        if (column == 0 && row > cursorRow_) {
            const std::string down = caps_.down(row - cursorRow_);
            if (!down.empty()) consider(caps_.carriageReturn + down);
        }
    } else if (column == 0 && row > cursorRow_) {
        const std::string down = caps_.down(row - cursorRow_);
        if (!down.empty()) consider(caps_.carriageReturn + down);
    }
    if (row <= cursorRow_) return best;
    // Further down and in another column, as from one row's last change to the next row's first: a
    // motion down, which keeps the column, then one across. Where an absolute move is padded (a
    // VT100's), this is far shorter than it.
    const std::string vertical[] = {caps_.row(row), caps_.down(row - cursorRow_)};
    std::vector<std::string> horizontal;
    if (column == fromColumn) {
        horizontal.emplace_back();
    } else {
        horizontal.push_back(caps_.column(column));
        horizontal.push_back(column > fromColumn ? caps_.right(column - fromColumn) : caps_.left(fromColumn - column));
        horizontal.push_back(column == 0 ? caps_.carriageReturn : caps_.carriageReturn + caps_.right(column));
    }
    for (const std::string& down : vertical)
        for (const std::string& across : horizontal)
            if (!down.empty() && (column == fromColumn || !across.empty())) consider(prefix + down + across);
    return best;
}

void FrameWriter::choosePen(std::string& out, Cell cell) {
    bool reset = false;
    out += caps_.penChange(pen_, penKnown_, pens_[cell.attr], isBlankGlyph(cell.ch), &reset);
    if (reset && caps_.resetLeavesAlternate) alternateOn_ = false, alternateKnown_ = true;
}

// A blank shows alike in both character sets, so it never switches.
void FrameWriter::chooseSet(std::string& out, const Glyph& glyph) {
    if (glyph.bytes == " " || (alternateKnown_ && alternateOn_ == glyph.alternate)) return;
    out += glyph.alternate ? caps_.enterAlternate : caps_.leaveAlternate;
    alternateOn_ = glyph.alternate;
    alternateKnown_ = true;
}

// Writes `count` cells alike from `column` on: one glyph, or a repeat of it.
void FrameWriter::write(std::string& out, int row, int column, Cell cell, int count) {
    out += cheapestMove(row, column);
    choosePen(out, cell);
    const Glyph& glyph = glyphs_[cell.ch];
    chooseSet(out, glyph);
    out += count > 1 ? caps_.repeat(glyph.bytes[0], count) : glyph.bytes;
    for (int c = column; c < column + count; ++c) shadow_[index(row, c)] = key(cell);
    column += count - 1;
    cursorKnown_ = true;
    cursorRow_ = row;
    wrapPending_ = false;
    if (column + 1 < columns_) {
        cursorColumn_ = column + 1;
    } else if (!caps_.autoMargins) {
        cursorColumn_ = column;  // stays in the last column
    } else if (caps_.wrapsLate) {
        cursorColumn_ = column;
        wrapPending_ = true;
    } else {
        // The entry says the cursor wraps at once (no xenl), but most terminals that take such an
        // entry (xterm under TERM=ansi) hold the wrap back like any other: the next move is absolute.
        cursorKnown_ = false;
    }
}

int FrameWriter::repeatRun(const State& state, int row, int column, int columns) const {
    const Cell cell = cellOf(state, row, column);
    const Glyph& glyph = glyphs_[cell.ch];
    // Only a one-byte glyph is repeated: tmux 3.3 repeats the wrong character after a UTF-8 one.
    if (glyph.bytes.size() != 1) return 1;
    int end = column + 1;
    // The terminal's very last cell is left alone where writing it would scroll.
    const int last = row == rows_ - 1 && caps_.autoMargins && !caps_.wrapsLate ? columns_ - 1 : columns;
    // Cells that are shown already end the run: repeating over them would cost a move back.
    const auto joins = [&](int c) { return key(cellOf(state, row, c)) == key(cell) && !shows(state, row, c); };
    while (end < std::min(columns, last) && joins(end)) ++end;
    // libvterm takes a repeat that stops one cell short of the last column as reaching it (the next
    // glyph would wrap): such a run stops a cell earlier.
    if (end == columns_ - 1) --end;
    const int count = end - column;
    if (count < 2) return 1;
    const std::string repeated = caps_.repeat(glyph.bytes[0], count);
    return !repeated.empty() && repeated.size() < static_cast<std::size_t>(count) ? count : 1;
}

std::string FrameWriter::frame(const State& state) {
    std::string out;
    const int rows = std::min(rows_, kRows), columns = std::min(columns_, kColumns);
    std::array<bool, kRows> unchanged = rowsAsFramed(state);
    if (clearFirst(out, state, rows, columns, unchanged)) unchanged.fill(false);  // the clear took them too
    for (int row = 0; row < rows; ++row)
        if (!unchanged[row]) paintRow(out, state, row, columns);
    framed_ = state.cells;
    framedKnown_ = true;
    placeCursor(out, state, rows, columns);
    return out;
}

std::array<bool, kRows> FrameWriter::rowsAsFramed(const State& state) const {
    static_assert(sizeof(Cell) == 2, "cells are compared as bytes");
    std::array<bool, kRows> same{};
    if (!framedKnown_) return same;
    for (int row = 0; row < kRows; ++row)
        same[row] = std::memcmp(&state.cells[row * kColumns], &framed_[row * kColumns], kColumns * sizeof(Cell)) == 0;
    return same;
}

// A cleared screen shows blanks on black where clearing fills with the pen's background, or where
// black is the terminal's own background because there are no colours.
bool FrameWriter::clearsToBlack() const {
    return !caps_.clearScreen.empty() && (caps_.eraseInPen || caps_.depth() == ColourDepth::None);
}

bool FrameWriter::clearFirst(std::string& out, const State& state, int rows, int columns,
                             const std::array<bool, kRows>& unchanged) {
    int blanked = 0;
    bool unknown = false;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns && !unchanged[row]; ++column) {
            const std::uint32_t want = key(cellOf(state, row, column)), shown = shadow_[index(row, column)];
            if (shown == kUnknownCell) unknown = true;
            if (shown != want && want == key(kBlank)) ++blanked;
        }
    // The alternate character set is made ready where the terminal needs that (enacs), as curses
    // does; whatever the terminal showed before may have changed it.
    if (unknown) out += caps_.enableAlternate;
    if (!unknown && !(clearsToBlack() && blanked >= kClearWorthCells)) return false;
    // Whatever is on the terminal goes, and what stays blank is not sent.
    if (clearsToBlack()) {
        choosePen(out, kBlank);
        out += caps_.clearScreen;
        shadow_.fill(key(kBlank));
    } else {
        out += caps_.resetPen;
        out += caps_.clearScreen;
        penKnown_ = false;
        if (caps_.resetLeavesAlternate) alternateOn_ = false, alternateKnown_ = true;
        shadow_.fill(kUnknownCell);  // blanks in the terminal's own colours: paint every cell
    }
    cursorKnown_ = true;
    cursorRow_ = cursorColumn_ = 0;
    wrapPending_ = false;
    return true;
}

void FrameWriter::paintRow(std::string& out, const State& state, int row, int columns) {
    for (int column = 0; column < columns; ++column) {
        const Cell cell = cellOf(state, row, column);
        if (shows(state, row, column)) continue;
        // Writing the terminal's very last cell would scroll it where it wraps at once.
        if (row == rows_ - 1 && column == columns_ - 1 && caps_.autoMargins && !caps_.wrapsLate) {
            shadow_[index(row, column)] = key(cell);
            continue;
        }
        if (eraseRest(out, state, row, column, columns)) return;
        if (const int run = repeatRun(state, row, column, columns); run > 1) {
            write(out, row, column, cell, run);
            column += run - 1;
            continue;
        }
        write(out, row, column, cell);
        column = bridge(out, state, row, column, columns);
    }
}

// The rest of the row blank in one background: erase it in one go.
bool FrameWriter::eraseRest(std::string& out, const State& state, int row, int column, int columns) {
    const Cell cell = cellOf(state, row, column);
    if (!isBlankGlyph(cell.ch) || caps_.clearToEnd.empty() ||
        !(caps_.eraseInPen || caps_.depth() == ColourDepth::None) || columns != kColumns)
        return false;
    int changed = 0;
    for (int c = column; c < columns; ++c) {
        const Cell other = cellOf(state, row, c);
        if (!isBlankGlyph(other.ch) || ((other.attr ^ cell.attr) & 0x70) != 0) return false;
        if (!shows(state, row, c)) ++changed;
    }
    if (changed <= static_cast<int>(caps_.clearToEnd.size())) return false;
    out += cheapestMove(row, column, false);
    choosePen(out, cell);
    out += caps_.clearToEnd;
    cursorKnown_ = true, wrapPending_ = false;
    cursorRow_ = row, cursorColumn_ = column;
    for (int c = column; c < columns; ++c) shadow_[index(row, c)] = key(cell);
    return true;
}

// A short stretch of unchanged cells up to the next change costs less to rewrite than to move over,
// when the pen need not change for it. Returns the last column written.
int FrameWriter::bridge(std::string& out, const State& state, int row, int column, int columns) {
    int next = column + 1;
    while (next < columns && next <= column + kBridgeCells && shows(state, row, next)) ++next;
    if (next <= column + 1 || next >= columns || next > column + kBridgeCells) return column;
    std::size_t gapBytes = 0;
    bool fits = !wrapPending_;
    for (int c = column + 1; c < next && fits; ++c) {
        const Cell gap = cellOf(state, row, c);
        fits = penFits(gap) && (isBlankGlyph(gap.ch) || (alternateKnown_ && glyphs_[gap.ch].alternate == alternateOn_));
        gapBytes += glyphs_[gap.ch].bytes.size();
    }
    if (!fits || gapBytes >= caps_.right(next - column - 1).size()) return column;
    for (int c = column + 1; c < next; ++c) write(out, row, c, cellOf(state, row, c));
    return next - 1;
}

// The cursor: where the console has it (a cursor pending past column 80 shows in column 80), in its
// shape, shown or hidden.
void FrameWriter::placeCursor(std::string& out, const State& state, int rows, int columns) {
    const int visible = state.cursorVisible ? 1 : 0;
    const int shape = state.shapeStart <= 1 ? 1 : 3;  // blinking block, blinking underline: the PC's
    // A cursor the terminal cannot hide stands where the console has it all the same: in a prompt's
    // answer cell rather than wherever the last glyph left it.
    if (visible || caps_.hideCursor.empty()) {
        const int row = std::min(state.row, rows) - 1;
        const int column = std::min(state.pending ? kColumns : state.column, columns) - 1;
        out += cheapestMove(row, column, false);
        cursorKnown_ = true, wrapPending_ = false;
        cursorRow_ = row, cursorColumn_ = column;
    }
    bool restyle = visible && shape != shownShape_;
    if (visible != shownVisible_) {
        if (!visible) {
            out += caps_.hideCursor;
        } else if (!caps_.hasCursorStyle() && shape == 1 && !caps_.veryVisibleCursor.empty()) {
            out += caps_.veryVisibleCursor;  // without cursor styles, the nearest thing to a block
        } else {
            out += caps_.showCursor;
        }
        shownVisible_ = visible;
        restyle = visible != 0;  // showing the cursor may reset its style (xterm's cnorm stops blinking)
    } else if (visible && !caps_.hasCursorStyle() && !caps_.veryVisibleCursor.empty() && shape != shownShape_) {
        // Without cursor styles the very visible cursor stands for the block; without that, nothing
        // shows the shape (rxvt, vt100).
        out += shape == 1 ? caps_.veryVisibleCursor : caps_.showCursor;
    }
    if (restyle && caps_.hasCursorStyle()) {
        out += caps_.cursorStyle(shape);
        styled_ = true;
    }
    if (visible) shownShape_ = shape;
}

std::string FrameWriter::moveCursor(int row, int column) {
    std::string out = cheapestMove(row - 1, column - 1, false);
    cursorKnown_ = true, wrapPending_ = false;
    cursorRow_ = row - 1, cursorColumn_ = column - 1;
    return out;
}

std::string FrameWriter::setPen(std::uint8_t attr) { return caps_.penChange(pen_, penKnown_, pens_[attr], false); }

std::string FrameWriter::resetPen() {
    penKnown_ = false;
    if (caps_.resetLeavesAlternate) alternateOn_ = false, alternateKnown_ = true;
    return caps_.resetPen;
}

std::string FrameWriter::normalCharacters() {
    if (alternateKnown_ && !alternateOn_) return {};
    alternateOn_ = false, alternateKnown_ = true;
    return caps_.leaveAlternate;
}

std::string FrameWriter::plainText(std::string_view cp437) {
    std::string out;
    for (char c : cp437) {
        const Glyph& glyph = glyphs_[static_cast<std::uint8_t>(c)];
        chooseSet(out, glyph);
        out += glyph.bytes;
    }
    return out + normalCharacters();
}

std::vector<std::string> FrameWriter::wordsOf(const State& state) {
    const auto drawing = [](std::uint8_t ch) { return isBlankGlyph(ch) || (ch >= 176 && ch <= 223) || ch == 254; };
    std::vector<std::string> lines;
    for (int row = 1; row <= kRows; ++row) {
        std::string line;
        for (int column = 1; column <= kColumns; ++column) {
            const std::uint8_t ch = state.cells[cellIndex(row, column)].ch;
            if (!drawing(ch)) {
                line += static_cast<char>(ch);
            } else if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

int FrameWriter::rowsNeeded(const State& state) {
    if (state.cursorVisible && state.row == kRows) return kRows;
    for (int column = 1; column <= kColumns; ++column)
        if (keyOf(state.cells[cellIndex(kRows, column)]) != keyOf(kBlank)) return kRows;
    return kRows - 1;
}

std::string FrameWriter::showCursor() {
    std::string out;
    if (shownVisible_ != 1) out += caps_.showCursor;
    if (styled_) out += caps_.resetCursorStyle;
    shownVisible_ = 1;
    shownShape_ = -1;
    return out;
}

}  // namespace console::terminal
