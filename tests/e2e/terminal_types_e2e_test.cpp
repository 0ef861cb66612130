// The real program on each kind of terminal it supports, in UTF-8 and in locales that are not,
// walked through every screen that needs no job. The expected screens come from the headless
// console given the same keys: every cell's glyph (as the locale and the terminal's line-drawing
// set can show it) and colours (as the terminal type can show them) and the cursor must match, and
// every byte sent must be one that such a terminal shows as meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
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
// The locale's character set: the terminal reads UTF-8, or one byte a character.
enum class Locale { Utf8, Ascii, Latin1 };

struct TerminalType {
    const char* term;
    Colours colours;
    const char* right;  // what its Right key sends
    const char* name;
    Locale locale = Locale::Utf8;
    bool hidesCursor = true;  // terminfo's civis
    // Its line-drawing set draws through 7-bit bytes; the ansi entry's maps onto PC bytes instead.
    bool lineDrawing = true;
    bool pads = false;  // its entry asks for padding, which comes as NUL bytes
};

// What a terminal without a usable line-drawing set shows in a locale other than UTF-8: ASCII.
char32_t inAscii(std::uint8_t ch) {
    switch (ch) {
        case 177:
            return U':';
        case 179:
        case 186:
            return U'|';
        case 196:
            return U'-';
        case 205:
            return U'=';
        case 218:
        case 201:
        case 191:
        case 187:
        case 192:
        case 200:
        case 217:
        case 188:
            return U'+';
        case 254:
            return U'*';
        case 171:
        case 172:
            return U'/';
        case 173:
            return U'!';
        default:
            return U'?';
    }
}

// What a terminal in a locale other than UTF-8 shows for the code page 437 characters the screens
// use: lines, corners, shade and the menu's blocks through its line-drawing set (which has single
// lines only, and a diamond for a block), the rest in the locale's own characters or in ASCII.
char32_t withoutUtf8(std::uint8_t ch, Locale locale, bool lineDrawing) {
    if (ch >= 32 && ch < 127) return ch;
    if (ch == 0) return U' ';
    if (!lineDrawing && (locale == Locale::Ascii || (ch != 171 && ch != 172 && ch != 173))) return inAscii(ch);
    switch (ch) {
        case 0:
            return U' ';
        case 177:
            return U'▒';
        case 179:
        case 186:
            return U'│';
        case 196:
        case 205:
            return U'─';
        case 218:
        case 201:
            return U'┌';
        case 191:
        case 187:
            return U'┐';
        case 192:
        case 200:
            return U'└';
        case 217:
        case 188:
            return U'┘';
        case 254:
            return U'◆';
        case 171:
            return locale == Locale::Latin1 ? U'½' : U'/';
        case 172:
            return locale == Locale::Latin1 ? U'¼' : U'/';
        case 173:
            return locale == Locale::Latin1 ? U'¡' : U'!';
        default:
            return U'?';  // a character this table does not know yet: the cell shows as wrong
    }
}

// One step of the walk: what the terminal sends, and the same key as the PC hands it over.
struct Step {
    std::string bytes;
    std::string pcKey;
};

std::vector<Step> walk(const TerminalType& type) {
    const std::string right = type.right;
    return {
        {" ", " "},                                                            // credits: any key
        {"p", "p"},                                                            // the path editor, C:\ offered
        {right, pc(77)},  {right, pc(77)}, {right, pc(77)}, {"WC30", "WC30"},  // typed after the text
        {"\x1b", "\x1b"},                                                      // Esc: back to the menu
        {"c", "c"},                                                            // the backup wizard: target drive
        {"a", "a"},                                                            // volume size
        {"d", "d"},                                                            // confirmation
        {"n", "n"},                                                            // back to the menu
        {"r", "r"},                                                            // restore source
        {"a", "a"},                                                            // restore path editor, C:\WC30 offered
        {"\r", "\r"},                                                          // restore confirmation
        {"n", "n"},                                                            // the menu
        {"e", "e"},                                                            // the closing screen, and the end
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
std::string wanted(console::Cell cell, const TerminalType& type) {
    const Colours colours = type.colours;
    std::string out;
    console::appendUtf8(out, isBlank(cell.ch)              ? U' '
                             : type.locale == Locale::Utf8 ? console::cp437ToUnicode(cell.ch)
                                                           : withoutUtf8(cell.ch, type.locale, type.lineDrawing));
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
std::string differences(const VtermHarness& term, const console::State& want, const TerminalType& type) {
    const Colours colours = type.colours;
    std::ostringstream out;
    int shownCount = 0;
    for (int row = 1; row <= console::kRows; ++row)
        for (int column = 1; column <= console::kColumns; ++column) {
            console::Cell cell = want.cells[console::cellIndex(row, column)];
            const std::string got = shown(term, row, column, colours);
            if (cell.ch == '!' || cell.ch == 0xAD) {
                const console::Cell other =
                    cell.ch == '!' ? console::Cell{0xAD, static_cast<std::uint8_t>((cell.attr & 0xF0) | 14)}
                                   : console::Cell{'!', static_cast<std::uint8_t>((cell.attr & 0xF0) | 10)};
                if (got == wanted(other, type)) continue;
            }
            if (got == wanted(cell, type)) continue;
            if (++shownCount <= 6)
                out << "row " << row << ", column " << column << ": \"" << got << "\", not \"" << wanted(cell, type)
                    << "\"\n";
        }
    // A cursor the terminal cannot hide stands where the console has it, shown or not (until the
    // program ends and the shell's prompt follows).
    if (want.cursorVisible || (!type.hidesCursor && term.running())) {
        const CursorInfo c = term.cursor();
        const int column = want.pending ? console::kColumns : want.column;
        if (c.visible != (want.cursorVisible || !type.hidesCursor) || c.row != want.row || c.column != column)
            out << "cursor at " << c.row << "," << c.column << (c.visible ? "" : " hidden") << ", not " << want.row
                << "," << column << "\n";
    }
    return out.str();
}

// The first byte that no terminal of this kind shows as meant, described, or "" when there is none.
// Escape sequences are read by ECMA-48's rules; outside them only text may come (printable ASCII,
// and in UTF-8 well-formed characters that are no C1 control), CR, LF, BS, BEL, the shifts in and
// out of the line-drawing set (SO, SI), and NUL where the entry asks for padding.
std::string firstStrayByte(const std::string& bytes, const TerminalType& type) {
    const auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    const auto stray = [&](std::size_t i, const char* why) {
        std::ostringstream out;
        out << "byte " << i << " of " << bytes.size() << " (0x" << std::hex << at(i) << std::dec << "): " << why
            << "; it follows \"";
        for (std::size_t j = i < 16 ? 0 : i - 16; j < i; ++j) {
            const unsigned char b = at(j);
            if (b >= 0x20 && b < 0x7F) {
                out << static_cast<char>(b);
            } else {
                out << "\\x" << std::hex << static_cast<int>(b) << std::dec;
            }
        }
        out << "\"";
        return out.str();
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = at(i);
        if (b == 0x1b) {
            const unsigned char next = at(i + 1);
            if (next == '[') {  // CSI: parameters, intermediates, one final byte
                i += 2;
                while (at(i) >= 0x30 && at(i) <= 0x3F) ++i;
                while (at(i) >= 0x20 && at(i) <= 0x2F) ++i;
                if (at(i) < 0x40 || at(i) > 0x7E) return stray(i, "a control sequence without its final byte");
                ++i;
            } else if (next >= 0x20 && next <= 0x2F) {  // a designation such as ESC ( 0
                i += 2;
                while (at(i) >= 0x20 && at(i) <= 0x2F) ++i;
                if (at(i) < 0x30 || at(i) > 0x7E) return stray(i, "an escape sequence without its final byte");
                ++i;
            } else if (next >= 0x30 && next <= 0x7E && next != '[' && next != ']' && next != 'P') {
                i += 2;  // ESC and one byte: ESC =, ESC >, ESC 7 ...
            } else {
                return stray(i, "an escape sequence of a kind the program never sends");
            }
            continue;
        }
        if (b == '\r' || b == '\n' || b == '\b' || b == '\a' || b == 0x0E || b == 0x0F || (b == 0 && type.pads)) {
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F) return stray(i, "a control code among the text");
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (type.locale == Locale::Ascii) return stray(i, "not ASCII, in the C locale");
        if (type.locale == Locale::Latin1) {
            if (b < 0xA0) return stray(i, "a C1 control code in Latin-1");
            ++i;
            continue;
        }
        std::size_t end = i;
        const std::optional<char32_t> ch = console::decodeUtf8(bytes, end);
        if (!ch) return stray(i, "not UTF-8, in a UTF-8 locale");
        if (*ch < 0xA0) return stray(i, "a C1 control code");
        i = end;
    }
    return {};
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
    if (type.locale == Locale::Ascii) options.env.push_back({"LANG", "C"});
    if (type.locale == Locale::Latin1) {
        options.env.push_back({"LOCPATH", latin1LocaleDir()});
        options.env.push_back({"LANG", kLatin1Locale});
    }
    options.latin1 = type.locale != Locale::Utf8;
    VtermHarness term(options);

    for (std::size_t done = 0; done <= steps.size(); ++done) {
        if (done > 0) term.sendKeys(steps[done - 1].bytes);
        const console::State want = expectedAfter(steps, done);
        std::string left;
        const bool same = term.waitFor([&] { return (left = differences(term, want, type)).empty(); }, kScreenWait);
        ASSERT_TRUE(same) << type.term << ", after " << done << " of the keys:\n" << left << term.screenDump();
    }
    EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
    EXPECT_TRUE(term.ttyCookedWithEcho());
    EXPECT_TRUE(term.cursor().visible);
    EXPECT_EQ(firstStrayByte(term.output(), type), "") << type.term;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalTypes,
    testing::Values(
        TerminalType{"xterm-256color", Colours::Sixteen, "\x1bOC", "xterm_256color"},
        TerminalType{"tmux-256color", Colours::Sixteen, "\x1bOC", "tmux_256color"},
        TerminalType{"screen", Colours::Eight, "\x1bOC", "screen"},
        TerminalType{"linux", Colours::Eight, "\x1b[C", "linux"},
        TerminalType{"vt100", Colours::None, "\x1bOC", "vt100", Locale::Utf8, false, true, true},
        TerminalType{"ansi", Colours::Eight, "\x1b[C", "ansi", Locale::Utf8, false},
        TerminalType{"xterm-256color", Colours::Sixteen, "\x1bOC", "xterm_256color_C_locale", Locale::Ascii},
        TerminalType{"xterm-256color", Colours::Sixteen, "\x1bOC", "xterm_256color_Latin_1", Locale::Latin1},
        TerminalType{"xterm", Colours::Eight, "\x1bOC", "xterm_C_locale", Locale::Ascii},
        TerminalType{"linux", Colours::Eight, "\x1b[C", "linux_C_locale", Locale::Ascii},
        TerminalType{"vt100", Colours::None, "\x1bOC", "vt100_C_locale", Locale::Ascii, false, true, true},
        TerminalType{"ansi", Colours::Eight, "\x1b[C", "ansi_C_locale", Locale::Ascii, false, false},
        TerminalType{"ansi", Colours::Eight, "\x1b[C", "ansi_Latin_1", Locale::Latin1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
