// The real program on each kind of terminal it supports, walked through every screen that needs no
// job. The expected screens come from the headless console given the same keys: every cell's glyph
// and colours (as the terminal type can show them) and the cursor must match.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "console/console.h"
#include "console/cp437.h"
#include "console/headless_backend.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/session.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// A key without a character as the PC hands it over: NUL, then the scan code.
std::string pc(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

enum class Colours { Sixteen, Eight, None };

struct TerminalType {
    const char* term;
    Colours colours;
    const char* right;  // what its Right key sends
    const char* name;
};

// One step of the walk: what the terminal sends, and the same key as the PC hands it over.
struct Step {
    std::string bytes;
    std::string pcKey;
};


std::vector<Step> walk(const TerminalType& type) {
    const std::string right = type.right;
    return {
        {" ", " "},                // credits: any key
        {"p", "p"},                // the path editor, C:\ offered
        {right, pc(77)}, {right, pc(77)}, {right, pc(77)},
        {"WC30", "WC30"},          // typed after the text
        {"\x1b", "\x1b"},          // Esc: back to the menu
        {"c", "c"},                // the backup wizard: target drive
        {"a", "a"},                // volume size
        {"d", "d"},                // confirmation
        {"n", "n"},                // back to the menu
        {"r", "r"},                // restore source
        {"a", "a"},                // restore path editor, C:\WC30 offered
        {"\r", "\r"},              // restore confirmation
        {"n", "n"},                // the menu
        {"e", "e"},                // the closing screen, and the end
    };
}

// The console as the headless back end leaves it after these keys.
console::State expectedAfter(const std::vector<Step>& steps, std::size_t count) {
    tallowcap::testing::Session session;
    fs::create_directories(session.c / "WC30");
    for (std::size_t i = 0; i < count; ++i) {
        if (steps[i].pcKey.size() == 2 && steps[i].pcKey[0] == '\0') {
            session.keys.pushKey(steps[i].pcKey);
        } else {
            session.keys.type(steps[i].pcKey);
        }
    }
    session.run("");
    return console::state();
}

bool isBlank(std::uint8_t ch) { return ch == ' ' || ch == 0; }

// What a cell must look like on this type of terminal, and what it does look like.
std::string wanted(console::Cell cell, Colours colours) {
    std::string out;
    console::appendUtf8(out, isBlank(cell.ch) ? U' ' : console::cp437ToUnicode(cell.ch));
    const int fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
    if (colours == Colours::None) {
        if (bg != 0) out += " reverse";
        if (!isBlank(cell.ch) && (fg & 8)) out += " bold";
    } else {
        out += " on " + std::to_string(bg);
        if (!isBlank(cell.ch)) out += " in " + std::to_string(fg);
    }
    if (!isBlank(cell.ch) && (cell.attr & 128)) out += " blinking";
    return out;
}

std::string shown(const VtermHarness& term, int row, int column, Colours colours) {
    std::string out;
    const char32_t glyph = term.glyph(row, column);
    console::appendUtf8(out, glyph);
    const bool blank = glyph == U' ';
    if (colours == Colours::None) {
        if (term.reverse(row, column)) out += " reverse";
        if (!blank && term.bold(row, column)) out += " bold";
    } else {
        out += " on " + std::to_string(term.pcBackground(row, column));
        if (!blank) out += " in " + std::to_string(term.pcForeground(row, column));
    }
    if (!blank && term.blink(row, column)) out += " blinking";
    return out;
}

// The differences between the terminal and the expected console, one line each ("" when none).
// The any-key prompt's two marks alternate, so either of them counts there.
std::string differences(const VtermHarness& term, const console::State& want, Colours colours) {
    std::ostringstream out;
    int shownCount = 0;
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column) {
            console::Cell cell = want.cells[console::cellIndex(row, column)];
            const std::string got = shown(term, row, column, colours);
            if (cell.ch == '!' || cell.ch == 0xAD) {
                const console::Cell other = cell.ch == '!' ? console::Cell{0xAD, static_cast<std::uint8_t>((cell.attr & 0xF0) | 14)}
                                                           : console::Cell{'!', static_cast<std::uint8_t>((cell.attr & 0xF0) | 10)};
                if (got == wanted(other, colours)) continue;
            }
            if (got == wanted(cell, colours)) continue;
            if (++shownCount <= 6)
                out << "row " << row << ", column " << column << ": \"" << got << "\", not \"" << wanted(cell, colours) << "\"\n";
        }
    if (want.cursorVisible) {
        const CursorInfo c = term.cursor();
        const int column = want.pending ? console::kColumns : want.column;
        if (!c.visible || c.row != want.row || c.column != column)
            out << "cursor at " << c.row << "," << c.column << (c.visible ? "" : " hidden") << ", not " << want.row << ","
                << column << "\n";
    }
    return out.str();
}

class TerminalTypes : public testing::TestWithParam<TerminalType> {};

TEST_P(TerminalTypes, EveryScreenOfAWalkShowsEveryCellInItsColours) {
    const TerminalType& type = GetParam();
    const std::vector<Step> steps = walk(type);
    Drives drives;
    fs::create_directories(drives.c() / "WC30");
    SpawnOptions options;
    options.argv = {programPath().string()};
    options.cwd = drives.root().string();
    options.env = {{"TALLOWCAP_DRIVES", drives.map()}, {"TERM", type.term}};
    VtermHarness term(options);

    for (std::size_t done = 0; done <= steps.size(); ++done) {
        if (done > 0) term.sendKeys(steps[done - 1].bytes);
        const console::State want = expectedAfter(steps, done);
        std::string left;
        const bool same = term.waitFor([&] { return (left = differences(term, want, type.colours)).empty(); }, kScreenWait);
        ASSERT_TRUE(same) << type.term << ", after " << done << " of the keys:\n" << left << term.screenDump();
    }
    EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
    EXPECT_TRUE(term.ttyCookedWithEcho());
    EXPECT_TRUE(term.cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalTypes,
    testing::Values(TerminalType{"xterm-256color", Colours::Sixteen, "\x1bOC", "xterm_256color"},
                    TerminalType{"tmux-256color", Colours::Sixteen, "\x1bOC", "tmux_256color"},
                    TerminalType{"screen", Colours::Eight, "\x1bOC", "screen"},
                    TerminalType{"linux", Colours::Eight, "\x1b[C", "linux"},
                    TerminalType{"vt100", Colours::None, "\x1bOC", "vt100"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
