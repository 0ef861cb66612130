#include "console/key_prompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless_backend.h"

namespace console {
namespace {

// A key without a character as the PC hands it over: NUL, then the scan code.
std::string pc(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

constexpr int kRow = 23;
constexpr int kColumn = 52;

// A cell of row 23 that a case expects to differ from the prompt line as painted.
struct Change {
    int column;
    Cell cell;
};

struct PromptCase {
    const char* name;
    std::vector<std::string> keys;
    std::optional<char> result;  // nullopt: still waiting when the keys ran out
    std::vector<Change> changes;
    int cursorColumn;  // on row 23, hidden
    std::vector<std::string> events;
};

// The main menu's prompt line as the stored screen paints it, with the cursor left elsewhere in
// other colours so that what the prompt sets is visible.
class KeyPromptTest : public ::testing::TestWithParam<PromptCase> {
protected:
    void SetUp() override {
        resetState();
        setBackend(&backend_);
        setColor(15, 0);
        clearScreen();
        locate(kRow, 25);
        printText("Please enter your option: ");
        setColor(12, 0);
        printText("[ ]");
        setColor(14, 1);
        locate(5, 5, 1);
        painted_ = state().cells;
    }
    void TearDown() override { setBackend(nullptr); }

    // Runs the prompt of the main menu; nullopt when it was still polling once the keys ran out.
    std::optional<char> run(const std::vector<std::string>& keys) {
        backend_.pushKeys(keys);
        try {
            return promptKey(kRow, kColumn, "CRPE");
        } catch (const ScriptExhausted&) {
            return std::nullopt;
        }
    }

    HeadlessBackend backend_;
    Grid painted_{};
};

constexpr Cell echoed(char ch) { return Cell{static_cast<std::uint8_t>(ch), 0x0A}; }
constexpr Cell kBlank{' ', 0x0A};

TEST_P(KeyPromptTest, ShowsAndReturnsWhatTheKeysLeave) {
    const PromptCase& c = GetParam();
    EXPECT_EQ(run(c.keys), c.result);

    Grid expected = painted_;
    for (const Change& change : c.changes) expected[cellIndex(kRow, change.column)] = change.cell;
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column)
            EXPECT_EQ(state().cells[cellIndex(row, column)], expected[cellIndex(row, column)])
                << "row " << row << " column " << column;

    EXPECT_EQ(state().row, kRow);
    EXPECT_EQ(state().column, c.cursorColumn);
    EXPECT_FALSE(state().cursorVisible);
    EXPECT_EQ(state().foreground, 10);
    EXPECT_EQ(state().background, 0);
    EXPECT_EQ(backend_.events, c.events);
}

const PromptCase kCases[] = {
    {"Accepted", {"C"}, 'C', {{52, echoed('C')}}, 53, {}},
    {"AcceptedLowerCase", {"c"}, 'C', {{52, echoed('C')}}, 53, {}},
    {"AcceptedAfterIdlePolls", {"", "", "", "e"}, 'E', {{52, echoed('E')}}, 53, {}},
    // Rejected printable keys are echoed, wiped out by a space on black, and the prompt waits.
    {"RejectedLetter", {"x"}, std::nullopt, {{52, kBlank}}, 52, {}},
    {"RejectedSpace", {" "}, std::nullopt, {{52, kBlank}}, 52, {}},
    {"RejectedHighCharacter", {"\x81"}, std::nullopt, {{52, kBlank}}, 52, {}},
    {"RejectedThenAccepted", {"x", "r"}, 'R', {{52, echoed('R')}}, 53, {}},
    // Swallowed keys leave the screen as it was; the next key still lands in the answer cell.
    {"F1", {pc(59), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"F11", {pc(133), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"F12", {pc(134), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"Home", {pc(71), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"End", {pc(79), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"Arrows", {pc(72), pc(75), pc(77), pc(80), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"Ins", {pc(82), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"PgUpPgDn", {pc(73), pc(81), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"KeypadMinusFivePlus", {pc(74), pc(76), pc(78), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"AltF1UpperCasedToUp", {pc(104), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"EnterTabEscCtrlC", {"\r", "\t", "\x1b", "\x03", "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    {"SwallowedKeysWait", {pc(59), "\r"}, std::nullopt, {}, 52, {}},
    // A key a terminal sent that the PC keyboard lacks is ignored like a function key.
    {"KeyWithoutAPcMeaning", {pc(255), "p"}, 'P', {{52, echoed('P')}}, 53, {}},
    // Backspace and Del blank the cell under the cursor in the prompt colours.
    {"Backspace", {"\b"}, std::nullopt, {{52, kBlank}}, 52, {}},
    {"Del", {pc(83)}, std::nullopt, {{52, kBlank}}, 52, {}},
    // A key without a character that is not swallowed shows a NUL glyph and its scan code's glyph.
    {"AltXThenC", {pc(45), "c"}, 'C', {{52, echoed('\0')}, {53, echoed('-')}, {54, echoed('C')}}, 55, {}},
    {"AltXThenX", {pc(45), "x"}, std::nullopt, {{52, kBlank}, {53, echoed('-')}, {54, echoed('X')}}, 52, {}},
    {"AltXThenBackspace", {pc(45), "\b"}, std::nullopt, {{52, echoed('\0')}, {53, echoed('-')}, {54, kBlank}}, 52, {}},
    {"AltXThenDel", {pc(45), pc(83)}, std::nullopt, {{52, echoed('\0')}, {53, echoed('-')}, {54, kBlank}}, 52, {}},
    {"CtrlF8UpperCasedButNotSwallowed", {pc(101)}, std::nullopt, {{52, echoed('\0')}, {53, echoed('E')}}, 54, {}},
    {"CtrlGBeeps", {"\a"}, std::nullopt, {}, 52, {"beep"}},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyPromptTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The accepted set is the caller's: the volume size prompt takes T although its screen lists A-D.
TEST(KeyPromptAcceptedSet, IsTheCallersOwn) {
    HeadlessBackend backend;
    resetState();
    setBackend(&backend);
    backend.type("zet");
    EXPECT_EQ(promptKey(21, 58, "ABCDT"), 'T');
    EXPECT_EQ(cellAt(21, 58), echoed('T'));
    setBackend(nullptr);
}

// A choice is typed: a pasted key is no answer and leaves the answer cell as it was.
TEST(KeyPromptPaste, IsNoAnswer) {
    HeadlessBackend backend;
    resetState();
    setBackend(&backend);
    backend.paste("YxY");
    EXPECT_THROW(promptKey(21, 47, "YN"), ScriptExhausted);
    EXPECT_EQ(cellAt(21, 47), (Cell{' ', 0x07}));
    backend.paste("Y");
    backend.type("n");
    EXPECT_EQ(promptKey(21, 47, "YN"), 'N');
    setBackend(nullptr);
}

}  // namespace
}  // namespace console
