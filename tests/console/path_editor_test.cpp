#include "console/path_editor.h"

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

const std::string kRight = pc(77), kLeft = pc(75), kHome = pc(71), kEnd = pc(79), kIns = pc(82), kDel = pc(83);

constexpr int kRow = 13;
constexpr int kFirst = 23;
constexpr int kWidth = 35;
constexpr std::uint8_t kFieldAttr = 0x5F;  // bright white on magenta

const std::vector<std::string> kErrorTones = {"tone 1000 55", "tone 1500 110", "tone 500 55"};

// 35 characters: a full field.
const std::string kFullText = "C:\\" + std::string(32, 'A');

std::vector<std::string> keysOf(std::string_view typed) {
    std::vector<std::string> keys;
    for (char c : typed) keys.emplace_back(1, c);
    return keys;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> repeated(const std::string& key, int times) { return std::vector<std::string>(times, key); }

// The path entry screen's field: 35 blanks in light blue on magenta, framed by other cells, with the
// cursor hidden elsewhere in other colours.
class PathEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetState();
        setBackend(&backend_);
        setColor(7, 0);
        clearScreen();
        locate(kRow, kFirst - 1);
        setColor(1, 3);
        printText("|");
        setColor(9, 5);
        printText(std::string(kWidth, ' '));
        setColor(1, 3);
        printText("|");
        setColor(7, 0);
        locate(1, 1, 0);
        painted_ = state().cells;
    }
    void TearDown() override { setBackend(nullptr); }

    // Runs the editor as the path entry screen does; nullopt when it was still waiting for a key.
    std::optional<PathEditEnd> run(std::string_view initial, const std::vector<std::string>& keys) {
        backend_.pushKeys(keys);
        try {
            return editPathField(kRow, kFirst, kWidth, 15, 5, initial, text_);
        } catch (const ScriptExhausted&) {
            return std::nullopt;
        }
    }

    // The 35 cells of the field as text.
    std::string field() const {
        std::string shown;
        for (int column = kFirst; column < kFirst + kWidth; ++column)
            shown += static_cast<char>(cellAt(kRow, column).ch);
        return shown;
    }

    void expectField(const std::string& shown) const {
        EXPECT_EQ(field(), shown + std::string(kWidth - shown.size(), ' '));
        for (int column = kFirst; column < kFirst + kWidth; ++column)
            EXPECT_EQ(cellAt(kRow, column).attr, kFieldAttr) << "column " << column;
        // Nothing outside the field is touched.
        for (int row = 1; row <= kRows; ++row)
            for (int column = 1; column <= kColumns; ++column)
                if (row != kRow || column < kFirst || column >= kFirst + kWidth) {
                    EXPECT_EQ(cellAt(row, column), painted_[cellIndex(row, column)])
                        << "row " << row << " column " << column;
                }
    }

    HeadlessBackend backend_;
    Grid painted_{};
    std::string text_ = "stale";
};

struct EditCase {
    const char* name;
    std::string initial;
    std::vector<std::string> keys;
    std::string text;   // the working text afterwards
    std::string shown;  // the field afterwards, without its trailing blanks
    int cursor;         // the cursor's column on row 13
    int refusals;       // how many times the error tones sounded
};

class PathEditorCaseTest : public PathEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(PathEditorCaseTest, EditsTheFieldAndTheText) {
    const EditCase& c = GetParam();
    EXPECT_EQ(run(c.initial, c.keys), std::nullopt);
    EXPECT_EQ(text_, c.text);
    expectField(c.shown);
    EXPECT_EQ(state().row, kRow);
    EXPECT_EQ(state().column, c.cursor);
    EXPECT_TRUE(state().cursorVisible);
    EXPECT_EQ(state().foreground, 15);
    EXPECT_EQ(state().background, 5);
    std::vector<std::string> tones;
    for (int i = 0; i < c.refusals; ++i) tones = tones + kErrorTones;
    EXPECT_EQ(backend_.events, tones);
}

const EditCase kEdits[] = {
    // Entry: the field shows the initial text as given, the working text is upper-cased and trimmed,
    // and the cursor stands on the first character.
    {"Start", "C:\\", {}, "C:\\", "C:\\", 23, 0},
    {"StartUpperCasesAndTrims", " c:\\wc30 ", {}, "C:\\WC30", " c:\\wc30", 23, 0},
    {"OverwriteFirstCharacter", "C:\\", {"D"}, "D:\\", "D:\\", 24, 0},
    {"EndThenAppend", "C:\\", std::vector{kEnd} + keysOf("WC30"), "C:\\WC30", "C:\\WC30", 30, 0},
    {"LowerCaseKeptAsTyped", "C:\\", std::vector{kEnd} + keysOf("wc30"), "C:\\wc30", "C:\\wc30", 30, 0},
    {"SpacesAreCharacters", "C:\\", std::vector{kEnd} + keysOf(" A "), "C:\\ A ", "C:\\ A ", 29, 0},
    {"Home", "C:\\WC30", {kEnd, kLeft, kHome}, "C:\\WC30", "C:\\WC30", 23, 0},
    {"RightAndLeft", "C:\\WC30", {kRight, kRight, kRight, kLeft}, "C:\\WC30", "C:\\WC30", 25, 0},
    // A full text: the cursor reaches the cell after the field, where nothing more can be typed.
    {"FullTextRightToTheEnd", kFullText, repeated(kRight, 35), kFullText, kFullText, 58, 0},
    {"FullTextEnd", kFullText, {kEnd}, kFullText, kFullText, 58, 0},
    {"FullTextTypedAfterTheField", kFullText, {kEnd, "x"}, kFullText, kFullText, 58, 1},
    {"FullTextRightAfterTheField", kFullText, {kEnd, kRight}, kFullText, kFullText, 58, 1},
    {"FullTextInsertRefused", kFullText, {kIns, kRight, "x"}, kFullText, kFullText, 24, 1},
    {"FullTextOverwriteReplaces",
     kFullText,
     {kRight, "x"},
     "Cx" + kFullText.substr(2),
     "Cx" + kFullText.substr(2),
     25,
     0},
    // Deleting in the middle reprints the tail and one blank; the cursor stays on its column or
    // moves one left for Backspace.
    {"DelInTheMiddle", "C:\\WXC30", repeated(kRight, 4) + std::vector{kDel}, "C:\\WC30", "C:\\WC30", 27, 0},
    {"BackspaceInTheMiddle", "C:\\WXC30", repeated(kRight, 5) + keysOf("\b"), "C:\\WC30", "C:\\WC30", 27, 0},
    {"BackspaceAtTheEnd", "C:\\WC30", std::vector{kEnd} + keysOf("\b"), "C:\\WC3", "C:\\WC3", 29, 0},
    {"DelLastCharacter", "C:\\WC30", {kEnd, kLeft, kDel}, "C:\\WC3", "C:\\WC3", 29, 0},
    {"BackspaceEmptiesTheText", "AB", std::vector{kEnd} + keysOf("\b\b"), "", "", 23, 0},
    // Insert mode pushes the tail right and moves the cursor one column.
    {"InsertInTheMiddle", "C:\\WC30", repeated(kRight, 3) + std::vector{kIns} + keysOf("X"), "C:\\XWC30", "C:\\XWC30",
     27, 0},
    {"InsertAtTheEndAppends", "C:\\", {kIns, kEnd, "X"}, "C:\\X", "C:\\X", 27, 0},
    {"InsertOffAgainOverwrites", "C:\\WC30", repeated(kRight, 3) + std::vector{kIns, kIns} + keysOf("X"), "C:\\XC30",
     "C:\\XC30", 27, 0},
    {"InsertFillsTheField",
     kFullText.substr(0, 34),
     {kIns, "x"},
     "x" + kFullText.substr(0, 34),
     "x" + kFullText.substr(0, 34),
     24,
     0},
    // Each refusal sounds the tones once, before the next key is awaited, and changes nothing.
    {"BackspaceOnTheFirstCell", "C:\\WC", {"\b"}, "C:\\WC", "C:\\WC", 23, 1},
    {"LeftOnTheFirstCell", "C:\\WC", {kLeft}, "C:\\WC", "C:\\WC", 23, 1},
    {"RightAfterTheText", "C:\\WC", {kEnd, kRight}, "C:\\WC", "C:\\WC", 28, 1},
    {"DelAfterTheText", "C:\\WC", {kEnd, kDel}, "C:\\WC", "C:\\WC", 28, 1},
    {"Tab", "C:\\WC", {kRight, "\t"}, "C:\\WC", "C:\\WC", 24, 1},
    {"OtherControlCodes", "C:\\WC", {"\x01", "\x03", "\x1a", std::string(1, '\0')}, "C:\\WC", "C:\\WC", 23, 4},
    {"FunctionKeys",
     "C:\\WC",
     {pc(59), pc(60), pc(61), pc(62), pc(63), pc(64), pc(65), pc(66), pc(67), pc(68), pc(133), pc(134)},
     "C:\\WC",
     "C:\\WC",
     23,
     12},
    {"UpDownPgUpPgDn", "C:\\WC", {pc(72), pc(80), pc(73), pc(81)}, "C:\\WC", "C:\\WC", 23, 4},
    {"KeyCombinations", "C:\\WC", {pc(45), pc(104), pc(115)}, "C:\\WC", "C:\\WC", 23, 3},
    {"Tilde", "C:\\WC", {"~"}, "C:\\WC", "C:\\WC", 23, 1},
    // Keys a terminal has and the PC lacks, and Alt with Backspace, Enter, Tab and Esc: refused.
    {"KeysWithoutAPcMeaning", "C:\\WC", {pc(255), pc(14), pc(28), pc(165), pc(1)}, "C:\\WC", "C:\\WC", 23, 5},
    {"CharactersFrom127Up", "C:\\WC", {"\x7f", "\x80", "\xab", "\xff"}, "C:\\WC", "C:\\WC", 23, 4},
    {"RefusalThenEdit", "C:\\WC", {"~", "D"}, "D:\\WC", "D:\\WC", 24, 1},
};

INSTANTIATE_TEST_SUITE_P(Keys, PathEditorCaseTest, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathEditorTest, EnterAndEscReturnAtOnceWithTheText) {
    EXPECT_EQ(run("C:\\", {kEnd, "W", "\r"}), PathEditEnd::Enter);
    EXPECT_EQ(text_, "C:\\W");
    EXPECT_TRUE(state().cursorVisible);
    EXPECT_EQ(state().column, 27);

    EXPECT_EQ(run("C:\\WC30", {"x", "\x1b"}), PathEditEnd::Escape);
    EXPECT_EQ(text_, "x:\\WC30");
    expectField("x:\\WC30");
}

// A paste is typing here: its characters go in and its Enter takes the path.
TEST_F(PathEditorTest, APastedPathIsTyped) {
    backend_.paste("C:\\WC30\\MSGS\r");
    EXPECT_EQ(run("C:\\", {}), PathEditEnd::Enter);
    EXPECT_EQ(text_, "C:\\WC30\\MSGS");
    expectField("C:\\WC30\\MSGS");
}

// A path longer than the field, with its Enter. Pasted, or arriving at once as an unmarked paste
// does, the Enter behind the seven characters that did not fit is refused with them: the field
// keeps its 35 characters and the edit goes on until an Enter of its own. Typed, it takes them.
TEST_F(PathEditorTest, AnEnterThatCameWithCharactersTheFieldRefusedIsRefused) {
    const std::string path = "C:\\WC30\\MSGS\\AREA0001\\ARCHIVE20251\\JANUARY\r";
    const std::string fitted = "C:\\WC30\\MSGS\\AREA0001\\ARCHIVE20251\\";
    const struct {
        const char* how;
        void (HeadlessBackend::*give)(std::string_view);
        std::vector<std::string> after;
        std::optional<PathEditEnd> end;
        int refusals;
    } cases[] = {
        {"pasted", &HeadlessBackend::paste, {}, std::nullopt, 8},
        {"pasted, then Enter typed", &HeadlessBackend::paste, {"\r"}, PathEditEnd::Enter, 8},
        {"at once", &HeadlessBackend::typeAtOnce, {}, std::nullopt, 8},
        {"typed", &HeadlessBackend::type, {}, PathEditEnd::Enter, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        backend_.events.clear();
        (backend_.*c.give)(path);
        EXPECT_EQ(run("C:\\", c.after), c.end);
        EXPECT_EQ(text_, fitted);
        expectField(fitted);
        EXPECT_EQ(state().column, 58);
        EXPECT_TRUE(state().cursorVisible);
        std::vector<std::string> tones;
        for (int i = 0; i < c.refusals; ++i) tones = tones + kErrorTones;
        EXPECT_EQ(backend_.events, tones);
    }
}

TEST_F(PathEditorTest, InsToggleSetsBlockThenLineCursor) {
    locate(std::nullopt, std::nullopt, std::nullopt, 3, 5);
    EXPECT_EQ(run("C:\\", {}), std::nullopt);
    EXPECT_EQ(std::pair(state().shapeStart, state().shapeStop), std::pair(3, 5)) << "entry keeps the shape";

    EXPECT_EQ(run("C:\\", {kIns}), std::nullopt);
    EXPECT_EQ(std::pair(state().shapeStart, state().shapeStop), std::pair(0, 7));
    EXPECT_EQ(run("C:\\", {kIns, kIns}), std::nullopt);
    EXPECT_EQ(std::pair(state().shapeStart, state().shapeStop), std::pair(7, 7));
}

TEST_F(PathEditorTest, EachEntryStartsInOverwriteModeWithTheShapeLeftBehind) {
    EXPECT_EQ(run("C:\\", {kIns, "\x1b"}), PathEditEnd::Escape);
    EXPECT_EQ(run("C:\\WC30", {"D"}), std::nullopt);
    EXPECT_EQ(text_, "D:\\WC30");
    expectField("D:\\WC30");
    EXPECT_EQ(std::pair(state().shapeStart, state().shapeStop), std::pair(0, 7));
}

}  // namespace
}  // namespace console
