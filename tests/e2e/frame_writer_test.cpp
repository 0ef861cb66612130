// The frame writer's bytes fed straight into libvterm: whatever frames follow one another, the
// terminal shows exactly the console's grid and cursor, on every terminal type the program supports.
#include "console/terminal_output.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>
#include <vterm.h>

#include <optional>
#include <random>
#include <string>

#include "console/cp437.h"

namespace console::terminal {
namespace {

// A libvterm screen of 25x80 that takes the writer's bytes.
class Emulator {
public:
    Emulator() {
        vt_ = vterm_new(kRows, kColumns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
    }
    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        return c;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

int pcFromIndex(int index) { return ((index & 1) << 2) | (index & 2) | ((index & 4) >> 2) | (index & 8); }

// What a cell of the grid must look like on a terminal of this colour depth, as text for messages.
std::string expected(Cell cell, ColourDepth depth) {
    const bool blank = cell.ch == ' ' || cell.ch == 0;
    const int fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
    std::string out;
    appendUtf8(out, blank ? U' ' : cp437ToUnicode(cell.ch));
    switch (depth) {
        case ColourDepth::Sixteen:
            out += " bg" + std::to_string(bg) + (blank ? "" : " fg" + std::to_string(fg));
            break;
        case ColourDepth::Eight:
            out += " bg" + std::to_string(bg) + (blank ? "" : " fg" + std::to_string(fg));
            break;
        case ColourDepth::None:
            out += std::string(bg ? " reverse" : "") + (blank || !(fg & 8) ? "" : " bold");
            break;
    }
    if (!blank && (cell.attr & 128)) out += " blink";
    return out;
}

std::string shown(const VTermScreenCell& c, ColourDepth depth, bool blank) {
    std::string out;
    appendUtf8(out, c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]));
    const auto colour = [](VTermColor colour, bool foreground) {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
        return VTERM_COLOR_IS_INDEXED(&colour) ? static_cast<int>(colour.indexed.idx) : -2;
    };
    switch (depth) {
        case ColourDepth::Sixteen:
        case ColourDepth::Eight: {
            int fg = colour(c.fg, true), bg = colour(c.bg, false);
            if (depth == ColourDepth::Eight && fg >= 0 && c.attrs.bold) fg += 8;
            out += " bg" + std::to_string(bg < 0 ? bg : pcFromIndex(bg));
            if (!blank) out += " fg" + std::to_string(fg < 0 ? fg : pcFromIndex(fg));
            break;
        }
        case ColourDepth::None:
            out += std::string(c.attrs.reverse ? " reverse" : "") + (!blank && c.attrs.bold ? " bold" : "");
            break;
    }
    if (!blank && c.attrs.blink) out += " blink";
    return out;
}

class FrameWriterTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(caps.load(GetParam(), -1, why)) << why;
    }

    // Every cell and the cursor as the grid has them.
    void expectShows(const Emulator& term, const State& state, const std::string& when) {
        int wrong = 0;
        for (int row = 1; row <= kRows && wrong < 5; ++row)
            for (int column = 1; column <= kColumns && wrong < 5; ++column) {
                const Cell cell = state.cells[cellIndex(row, column)];
                const bool blank = cell.ch == ' ' || cell.ch == 0;
                const std::string want = expected(cell, caps.depth()),
                                  got = shown(term.cell(row, column), caps.depth(), blank);
                if (want != got) {
                    ++wrong;
                    ADD_FAILURE() << when << ": row " << row << ", column " << column << " shows \"" << got
                                  << "\", not \"" << want << "\"";
                }
            }
        if (state.cursorVisible) {
            EXPECT_EQ(term.cursor().row + 1, state.row) << when;
            EXPECT_EQ(term.cursor().col + 1, state.pending ? kColumns : state.column) << when;
        }
    }

    Capabilities caps;
};

TEST_P(FrameWriterTest, RandomFramesShowExactly) {
    FrameWriter writer(caps, Charset::utf8());
    Emulator term;
    std::mt19937 random(7);
    State state;
    for (auto& cell : state.cells) cell = Cell{' ', 0x07};
    for (int frame = 0; frame < 300; ++frame) {
        // A mix of what screens do: blank rows, runs of one attribute, single cells, full repaints.
        const int kind = static_cast<int>(random() % 6);
        if (kind == 0) {
            for (auto& cell : state.cells) cell = Cell{' ', 0x07};
        } else if (kind == 5) {
            writer.forget();
        }
        const int changes = kind == 1 ? 2000 : static_cast<int>(random() % 40);
        for (int i = 0; i < changes; ++i) {
            const int at = static_cast<int>(random() % (kRows * kColumns));
            const int length = 1 + static_cast<int>(random() % 12);
            const auto attr = static_cast<std::uint8_t>(random() % 256);
            for (int j = at; j < std::min(at + length, kRows * kColumns); ++j)
                state.cells[static_cast<std::size_t>(j)] =
                    Cell{static_cast<std::uint8_t>(random() % 4 == 0 ? ' ' : random() % 256), attr};
        }
        state.row = 1 + static_cast<int>(random() % kRows);
        state.column = 1 + static_cast<int>(random() % kColumns);
        state.pending = state.column == kColumns && random() % 2;
        state.cursorVisible = random() % 3 != 0;
        state.shapeStart = random() % 2 ? 0 : 7;
        const std::string bytes = writer.frame(state);
        term.feed(bytes);
        expectShows(term, state, "frame " + std::to_string(frame) + " (kind " + std::to_string(kind) + ")");
        if (HasFailure()) return;
        EXPECT_EQ(writer.frame(state), "") << "an unchanged frame sends nothing";
    }
}

TEST_P(FrameWriterTest, OneChangedCellCostsAMoveAndAGlyph) {
    FrameWriter writer(caps, Charset::utf8());
    Emulator term;
    State state;
    for (auto& cell : state.cells) cell = Cell{0xB1, 0x13};
    state.row = 13, state.column = 23;
    term.feed(writer.frame(state));
    state.cells[cellIndex(13, 23)] = Cell{'x', 0x5F};
    state.column = 24;
    const std::string bytes = writer.frame(state);
    term.feed(bytes);
    expectShows(term, state, "after the echo");
    EXPECT_LE(bytes.size(), 16u) << "the pen's change, one glyph, no move: the cursor was there";
}

// Most of the screen goes blank, so the writer clears it first: the rows that stay as they were
// go with the clear and must be painted again.
TEST_P(FrameWriterTest, RowsThatStayAreRepaintedAfterAClear) {
    FrameWriter writer(caps, Charset::utf8());
    Emulator term;
    State state;
    for (auto& cell : state.cells) cell = Cell{'y', 0x1E};
    for (int column = 1; column <= kColumns; ++column) state.cells[cellIndex(1, column)] = Cell{'x', 0x4F};
    term.feed(writer.frame(state));
    for (int row = 2; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) state.cells[cellIndex(row, column)] = Cell{' ', 0x07};
    term.feed(writer.frame(state));
    expectShows(term, state, "after most of the screen went blank");
}

// The bytes themselves on xterm-256color: one SGR for a new foreground and background together, a
// run of one glyph as the glyph and a repeat, and the line-drawing set switched on for the shade and
// off for a letter.
TEST(FrameWriterBytes, JoinsColoursRepeatsRunsAndSwitchesCharacterSets) {
    Capabilities caps;
    std::string why;
    ASSERT_TRUE(caps.load("xterm-256color", -1, why)) << why;
    FrameWriter writer(caps, Charset::utf8());
    State state;
    for (auto& cell : state.cells) cell = Cell{'a', 0x13};  // cyan on blue
    state.row = 13, state.column = 23;
    writer.frame(state);

    state.cells[cellIndex(13, 23)] = Cell{'x', 0x5F};  // bright white on magenta
    state.column = 24;
    EXPECT_EQ(testing::PrintToString(writer.frame(state)), testing::PrintToString(std::string("\x1b[97;45mx")));

    for (int column = 1; column <= 20; ++column) state.cells[cellIndex(2, column)] = Cell{177, 0x13};  // the shade
    state.cells[cellIndex(2, 21)] = Cell{'b', 0x13};
    state.row = 2, state.column = 22;
    EXPECT_EQ(testing::PrintToString(writer.frame(state)),
              testing::PrintToString(std::string("\x1b[2;1H\x1b[36;44m\x1b(0a\x1b[19b\x1b(Bb")));
}

// A VT100's entry pads at the line's speed, which a pseudo-terminal gives it (38,400 baud): its
// writer, over a screen of blanks that the terminal shows already.
class Vt100Bytes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        std::string why;
        ASSERT_TRUE(caps_.load("vt100", slave_, why)) << why;
        writer_.emplace(caps_, Charset::utf8());
        for (auto& cell : state.cells) cell = Cell{' ', 0x07};
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    std::string frame() { return testing::PrintToString(writer_->frame(state)); }

    State state;

private:
    int master_ = -1, slave_ = -1;
    Capabilities caps_;
    std::optional<FrameWriter> writer_;
};

// An absolute move asks for 5 ms of padding (19 NUL bytes): down to a later row the writer goes by
// line feeds and a move across instead.
TEST_F(Vt100Bytes, GoesDownTheRowsWithoutAPaddedAbsoluteMove) {
    frame();
    state.cells[cellIndex(5, 10)] = Cell{'x', 0x07};
    state.cells[cellIndex(6, 12)] = Cell{'y', 0x07};
    state.row = 6, state.column = 13;
    EXPECT_EQ(frame(), testing::PrintToString(std::string("\n\n\n\n\x1b[9Cx\n\x1b[1Cy")));
}

// Each attribute is padded (2 ms, 8 NUL bytes): from bold to reverse video, which takes a reset,
// the one sequence that sets every attribute (sgr) goes instead of the reset and the reverse, each
// padded.
TEST_F(Vt100Bytes, ChangesAllAttributesInOneSequence) {
    state.cells[cellIndex(1, 1)] = Cell{'b', 0x0F};  // bright white: bold
    state.row = 1, state.column = 2;
    frame();
    state.cells[cellIndex(1, 2)] = Cell{'r', 0x70};  // black on light grey: reverse video
    state.column = 3;
    EXPECT_EQ(frame(), testing::PrintToString(std::string("\x1b[0;7m\x0f") + std::string(8, '\0') + "r"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, FrameWriterTest,
                         testing::Values("xterm-256color", "xterm", "tmux-256color", "screen", "linux", "vt100"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace console::terminal
