// The console services: what printText, printLine, locate and setColor leave in the grid.
#include <gtest/gtest.h>

#include <regex>

#include "console/console.h"
#include "console/headless_backend.h"
#include "platform/dos_error.h"

namespace console {
namespace {

// Every test starts from the same grid: state reset, events and keys going to the headless
// backend, all cells blank in colour 7 on 0. setColor has to come before clearScreen, which fills
// with the current colours. The backend is a member of the fixture, so TearDown takes its pointer
// back before the object is destroyed.
class Console : public ::testing::Test {
protected:
    void SetUp() override {
        resetState();
        setBackend(&keys);
        setColor(7, 0);
        clearScreen();
    }
    void TearDown() override { setBackend(nullptr); }
    // Returns character codes only, without attributes. The default length fits only from column
    // 1; a larger `from` needs a shorter length, or the loop runs past the last column.
    std::string row(int r, int from = 1, int length = kColumns) {
        std::string out;
        for (int c = from; c < from + length; ++c) out += static_cast<char>(cellAt(r, c).ch);
        return out;
    }
    HeadlessBackend keys;
};

TEST_F(Console, ClearScreenFillsEveryCellInTheCurrentColours) {
    printText("junk");
    setColor(7, 0);
    clearScreen();
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(cellAt(r, c), (Cell{' ', 0x07})) << r << "," << c;
    EXPECT_EQ(state().row, 1);
    EXPECT_EQ(state().column, 1);
}

// The attribute is built from both numbers: background times 16, plus the low four bits of the
// foreground, plus 0x80 when the foreground is 16 or more. So 26 on 0 is 0x80 + 0x0A = 0x8A. The
// first case gives no background and keeps the 1 set before the loop, so it has to stay first.
TEST_F(Console, ColourArithmetic) {
    struct Case {
        int fg;
        std::optional<int> bg;
        std::uint8_t attr;
    };
    setColor(14, 1);
    for (const Case& c : {Case{10, std::nullopt, 0x1A}, Case{26, 0, 0x8A}, Case{15, 3, 0x3F}, Case{31, 7, 0xFF}}) {
        setColor(c.fg, c.bg);
        locate(5, 5);
        printText("x");
        EXPECT_EQ(cellAt(5, 5).attr, c.attr) << c.fg;
    }
}

// While the wrap is pending, cursorColumn() already says 1 but state().row still says 3; the move
// to row 4 happens only when "B" is written.
TEST_F(Console, AGlyphInColumn80LeavesTheCursorPendingUntilTheNextGlyph) {
    locate(3, 80);
    printText("A");
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(state().row, 3);
    printText("");  // nothing changes, not even the pending state
    EXPECT_TRUE(state().pending);
    printText("B");
    EXPECT_EQ(cellAt(4, 1).ch, 'B');
    EXPECT_EQ(state().row, 4);
    EXPECT_EQ(cursorColumn(), 2);
}

TEST_F(Console, AFullRowAndItsLineEndGiveExactlyOneLineEnd) {
    locate(2, 1);
    // The 80 glyphs leave the wrap pending, and the line end uses it up: row 3, not row 4.
    printLine(std::string(80, '='));
    EXPECT_EQ(state().row, 3);
    EXPECT_EQ(state().column, 1);
}

TEST_F(Console, LineEndsOnRow24ScrollRowsOneToTwentyFourOnly) {
    // Each row gets its own letter, row 1 "a" to row 25 "y", so a letter found later tells how far
    // its row moved: "v" starts on row 22 and stands on row 21 after one scroll.
    for (int r = 1; r <= kRows; ++r) {
        locate(r, 1);
        printText(std::string(1, static_cast<char>('a' + r - 1)));
    }
    locate(23, 1);
    printLine(" ");
    EXPECT_EQ(state().row, 24);
    EXPECT_EQ(row(1, 1, 1), "a");  // no scrolling from row 23
    setColor(2, 4);
    locate(24, 1);
    printLine(" ");
    EXPECT_EQ(row(1, 1, 1), "b");
    EXPECT_EQ(row(21, 1, 1), "v");
    EXPECT_EQ(row(23, 1, 1), " ");                // the blank just written on row 24 moved up
    EXPECT_EQ(cellAt(24, 1), (Cell{' ', 0x42}));  // the new row is blank in the current colours
    EXPECT_EQ(row(25, 1, 1), "y");                // row 25 never moves
    EXPECT_EQ(state().row, 24);
    locate(25, 1);
    printLine("z");  // a line end on row 25 scrolls the text area too, and stays on row 24
    EXPECT_EQ(row(1, 1, 1), "c");
    EXPECT_EQ(state().row, 24);
}

TEST_F(Console, ControlCharacters) {
    locate(5, 3);
    // Tab stops lie at columns 1, 9, 17 and so on; from a stop itself the tab goes on to the next
    // one.
    printText("\t");
    EXPECT_EQ(state().column, 9);
    printText("\t");
    EXPECT_EQ(state().column, 17);
    printText("\x07");
    EXPECT_EQ(keys.events, std::vector<std::string>{"beep"});
    printText("\x1C\x1C\x1D");  // right, right, left
    EXPECT_EQ(state().column, 18);
    printText("\x1E");  // up
    EXPECT_EQ(state().row, 4);
    printText("\x1F\x1F");  // down
    EXPECT_EQ(state().row, 6);
    printText("\x0B");  // home
    EXPECT_EQ(state().row, 1);
    EXPECT_EQ(state().column, 1);
    printText("\x1D\x1E");  // not above row 1, not left of column 1 on row 1
    EXPECT_EQ(state().row, 1);
    EXPECT_EQ(state().column, 1);
    locate(24, 80);
    // At the last cell of the text area the step right has no next row to wrap to, unlike the one
    // from row 2 below.
    printText("\x1C\x1F");  // not below row 24
    EXPECT_EQ(state().row, 24);
    locate(2, 80);
    printText("\x1C");
    EXPECT_EQ(state().row, 3);
    EXPECT_EQ(state().column, 1);
    printText("\x1D");
    EXPECT_EQ(state().row, 2);
    EXPECT_EQ(state().column, 80);
    locate(10, 1);
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once.
    printText(std::string("\x00\x08\x1B", 3));  // written as glyphs
    EXPECT_EQ(row(10, 1, 3), std::string("\x00\x08\x1B", 3));
    locate(25, 1);
    printText("keep");
    setColor(1, 2);
    printText("\x0C");  // clears rows 1-24 in the current colours
    EXPECT_EQ(cellAt(10, 1), (Cell{' ', 0x21}));
    EXPECT_EQ(row(25, 1, 4), "keep");
    EXPECT_EQ(state().row, 1);
}

TEST_F(Console, LocateFormsAndRanges) {
    locate(4, 10, 0, 0, 7);
    EXPECT_FALSE(state().cursorVisible);
    EXPECT_EQ(state().shapeStart, 0);
    // An argument left out keeps its value: here the row stays 4, and below the cursor is shown
    // again without a new position.
    locate(std::nullopt, 20);
    EXPECT_EQ(state().row, 4);
    EXPECT_EQ(state().column, 20);
    locate(std::nullopt, std::nullopt, 1);
    EXPECT_TRUE(state().cursorVisible);
    // Each pair lies one step outside rows 1-25 or columns 1-80. ADD_FAILURE does not end the
    // test, so the remaining pairs are still tried.
    for (auto bad : {std::pair{0, 1}, std::pair{26, 1}, std::pair{1, 0}, std::pair{1, 81}}) {
        try {
            locate(bad.first, bad.second);
            ADD_FAILURE() << bad.first << "," << bad.second;
        } catch (const dos::DosError& e) {
            EXPECT_EQ(e.number(), 5);
        }
    }
}

TEST_F(Console, PollKeyReturnsWhatWasTypedAsItIs) {
    // One idle poll comes first, so the first pollKey() finds nothing; the two-byte key then has
    // to arrive whole, its NUL included.
    keys.pushIdle(1);
    keys.pushKey(std::string("\0\x85", 2));
    keys.type("q");
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(pollKey(), std::string("\0\x85", 2));
    EXPECT_EQ(pollKey(), "q");
}

TEST_F(Console, ClockTexts) {
    // Only the shape is checked, since the digits depend on when the test runs.
    EXPECT_TRUE(std::regex_match(timeText(), std::regex(R"(\d\d:\d\d:\d\d)")));
    EXPECT_TRUE(std::regex_match(dateText(), std::regex(R"(\d\d-\d\d-\d\d\d\d)")));
}

TEST_F(Console, TonesKeepTheirDurationInTicks) {
    // A tick counts as 55 in the backend's event, so 2 ticks give 110.
    playTone(1000, 1);
    playTone(1500, 2);
    EXPECT_EQ(keys.events, (std::vector<std::string>{"tone 1000 55", "tone 1500 110"}));
}

}  // namespace
}  // namespace console
