// The ten stored screens as the painter puts them on the console, and the painter itself.
//
// A screen painted at offset 0 must show its own picture, console/screens/*.screen, cell for cell:
// the test reads the picture with screengen's reader. The completion screen is painted elsewhere,
// which shifts and wraps it, so it is compared with a reviewed snapshot in tests/console/snapshots/
// instead: the glyph rows, then the attribute letters and their legend. Run with
// TALLOWCAP_UPDATE_SNAPSHOTS=1 to rewrite the snapshot from what is painted now, then review the
// difference before keeping it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/screen_image.h"
#include "console/screens/screens.h"
#include "tools/screen_picture.h"

namespace console {
namespace {

namespace fs = std::filesystem;

// One row per stored screen. It feeds both parameterised suites, and the table tests further down
// reach it by name, so an offset set here decides where each test expects the screen to appear.
struct Screen {
    const char* name;
    const ScreenImage* image;
    // Counted in bytes of an 80-column screen with two bytes a cell, so 160 a row: 482 is 3 * 160
    // + 2, which puts the picture's first cell at row 4, column 2. Zero or not also decides which
    // suite checks the screen.
    std::uint16_t offset;  // as its screen procedure paints it
    const char* picture;   // its source in console/screens/
};

// Each name must equal the name stored inside its picture, which PaintsItsOwnPictureCellForCell
// compares. It also becomes part of a test name, so it has to be unique and made of letters and
// digits.
const Screen kScreens[] = {
    {"handOver", &screens::handOver, 0, "handover.screen"},
    {"completion", &screens::completion, 482, "completion.screen"},
    {"backupConfirmation", &screens::backupConfirmation, 0, "backup_confirmation.screen"},
    {"mainMenu", &screens::mainMenu, 0, "main_menu.screen"},
    {"pathEntry", &screens::pathEntry, 0, "path_entry.screen"},
    {"restoreConfirmation", &screens::restoreConfirmation, 0, "restore_confirmation.screen"},
    {"restoreSource", &screens::restoreSource, 0, "restore_source.screen"},
    {"credits", &screens::credits, 0, "credits.screen"},
    {"targetDrive", &screens::targetDrive, 0, "target_drive.screen"},
    {"volumeSize", &screens::volumeSize, 0, "volume_size.screen"},
};

// The screens whose painting leaves their picture as it is, and those it moves.
std::vector<Screen> screensPaintedAt(bool atZero) {
    // With the table above, true selects nine screens and false only the completion screen, so
    // every screen lands in exactly one of the two suites.
    std::vector<Screen> found;
    for (const Screen& screen : kScreens)
        if ((screen.offset == 0) == atZero) found.push_back(screen);
    return found;
}

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failure would show the struct's raw bytes instead of the screen's name.
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

// The reference points into kScreens and so stays valid for the whole run. A name in one of the
// tables below that matches no screen throws, which fails the test instead of quietly skipping the
// row.
const Screen& screenNamed(std::string_view name) {
    for (const Screen& screen : kScreens)
        if (name == screen.name) return screen;
    throw std::invalid_argument("no screen " + std::string(name));
}

// The way every screen procedure does it: clear in light grey on black, then paint.
void paintOnClearedScreen(const ScreenImage& image, std::uint16_t offset) {
    // The colour has to be set before the clear, because the clear fills the cells with the
    // current colour. Cells the image does not cover then hold a blank in 07, the value kCleared
    // stands for.
    resetState();
    setColor(7, 0);
    clearScreen();
    paintScreen(image, offset);
}

// Gives one byte per screen cell, so the size of the result is a width in columns, which the size
// of the UTF-8 text is not: the shade character takes three bytes there and one here. An empty
// text gives an empty vector.
std::vector<std::uint8_t> codes(std::string_view utf8) {
    std::vector<std::uint8_t> result;
    for (std::size_t at = 0; at < utf8.size();) {
        // The loop has no step of its own: decodeUtf8 moves `at` past the character it reads.
        auto c = decodeUtf8(utf8, at);
        auto code = c ? unicodeToCp437(*c) : std::nullopt;
        // Broken UTF-8 and a character the code page lacks both end up here as an empty optional,
        // and throwing leaves the loop in either case.
        if (!code) throw std::invalid_argument("not a code page 437 text: " + std::string(utf8));
        result.push_back(*code);
    }
    return result;
}

// The way back from codes(): one code page byte becomes its UTF-8 character, for failure messages
// and for the rows of a snapshot.
std::string glyph(std::uint8_t code) {
    std::string out;
    appendUtf8(out, cp437ToUnicode(code));
    return out;
}

std::string describe(Cell cell) {
    // Room to spare: two quotes, a glyph of at most three UTF-8 bytes, a blank, two hex digits and
    // the terminator come to nine bytes.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "'%s' %02X", glyph(cell.ch).c_str(), cell.attr);
    return buffer;
}

// An attribute to expect: an exact byte, or only a background (with the blink bit) when the
// foreground of a blank cannot be seen.
constexpr int kOnBlue = 0x110;
constexpr int kOnCyan = 0x130;

// Bit 0x100 lies above any attribute byte, so it can mark the background-only expectations without
// clashing with an exact one.
bool attrMatches(std::uint8_t actual, int expected) {
    // The mask keeps the background and the blink bit. Against kOnBlue, 0x1F and 0x19 both match
    // because they reduce to 0x10, while a blinking 0x9F reduces to 0x90 and does not.
    if (expected & 0x100) return (actual & 0xF0) == (expected & 0xF0);
    return actual == expected;
}

// ---- snapshots ---------------------------------------------------------------------------------

std::string colourName(int colour) {
    // The index is the colour number, so the order is fixed. There is no range check; attrName
    // masks the foreground to 0-15 and the background to 0-7 before calling.
    static const char* const names[] = {
        "black",     "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "white",
        "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "bright white"};
    return names[colour];
}

std::string attrName(std::uint8_t attr) {
    // Bit 7 is blink, bits 4-6 the background and bits 0-3 the foreground. 0xBF thus reads as
    // blinking bright white on cyan: the background is 3, because the top bit has been masked off.
    return std::string(attr & 0x80 ? "blinking " : "") + colourName(attr & 0x0F) + " on " +
           colourName((attr >> 4) & 0x07);
}

// The same letters as the screen pictures use, so a snapshot and its picture read alike.
const std::map<std::uint8_t, char> kLetters = {
    {0x13, 'f'}, {0x08, 's'}, {0x0F, 'k'}, {0x03, 'p'}, {0x0C, 'b'}, {0x10, 'd'}, {0x19, 'l'}, {0x1F, 'w'},
    {0x17, 't'}, {0x1E, 'y'}, {0x1A, 'g'}, {0x1D, 'm'}, {0x1B, 'c'}, {0x1C, 'r'}, {0x30, 'D'}, {0x3B, 'L'},
    {0x33, 'C'}, {0x3E, 'Y'}, {0x31, 'A'}, {0xBF, 'W'}, {0x59, 'P'}, {0x07, 'n'},
};

// Works in two passes: first every attribute in the grid gets a letter, then the glyph rows, the
// attribute rows and the legend are written from that map. parseSnapshot reads the result back, so
// a change of layout has to be made in both.
std::string renderSnapshot(const Grid& grid, const std::string& heading) {
    std::map<std::uint8_t, char> letters;
    // None of these characters occurs in kLetters, so a made-up letter cannot collide with a fixed
    // one. There are 40 of them, which is the limit on attributes outside kLetters in one grid,
    // since front() needs a character to be left.
    std::string spare = "0123456789aehijoquvxzBEFGHIJKMNOQRSTUVXZ";
    for (const Cell& cell : grid) {
        if (letters.count(cell.attr)) continue;
        auto known = kLetters.find(cell.attr);
        // Attributes without a fixed letter take spare ones in the order they first appear from
        // the top left, so the same grid gives the same text each time.
        char letter = known != kLetters.end() ? known->second : spare.front();
        // Taking the letter out of the spares keeps the next unknown attribute from getting it
        // too. For a letter from kLetters this removes nothing.
        spare.erase(std::remove(spare.begin(), spare.end(), letter), spare.end());
        letters[cell.attr] = letter;
    }
    std::ostringstream out;
    // Both lines begin with '#', which is how parseSnapshot knows to skip them, as it does the
    // column rulers.
    out << "# " << heading << "\n# Rows of glyphs, then rows of attribute letters; the legend names each letter.\n";
    const auto grids = [&](bool attributes) {
        out << (attributes ? "\nattributes:\n" : "\nglyphs:\n") << '#';
        // Nine blanks and then the digit put 1 over column 10, 2 over column 20 and so on. The
        // leading '#' takes the place of the bar that opens each row, so the ruler lines up with
        // the cells.
        for (int tens = 1; tens <= 8; ++tens) out << "         " << tens;
        out << "\n#";
        for (int tens = 1; tens <= 8; ++tens) out << "1234567890";
        out << '\n';
        for (int row = 1; row <= kRows; ++row) {
            out << '|';
            for (int column = 1; column <= kColumns; ++column) {
                const Cell& cell = grid[cellIndex(row, column)];
                if (attributes)
                    out << letters[cell.attr];
                else
                    out << glyph(cell.ch);
            }
            // The closing bar gives the parser a fixed position to check and keeps blank cells
            // from being trailing blanks of the line. The row number after it is for the reader;
            // the parser drops it.
            out << "| " << row << '\n';
        }
    };
    // Glyphs must come before attributes: both kinds of row look alike to parseSnapshot, which
    // tells them apart only by their order.
    grids(false);
    grids(true);
    out << "\nlegend:\n";
    // The map is sorted by attribute, so the legend runs in ascending order whatever order the
    // letters were handed out in.
    for (const auto& [attr, letter] : letters) {
        char buffer[16];
        // The parser relies on these positions: the letter at 0, '=' at 2 and the hex digits at 4
        // and 5, as in "n = 07  white on black".
        std::snprintf(buffer, sizeof buffer, "%c = %02X  ", letter, attr);
        out << buffer << attrName(attr) << '\n';
    }
    return out.str();
}

// Sorts lines by their first character, collects all rows and the legend, and only then builds the
// grid, since the legend comes after the rows that use it. On a layout error it returns nullopt
// with the reason in `error`; on success `error` is left as it was.
std::optional<Grid> parseSnapshot(const std::string& text, std::string& error) {
    std::vector<std::vector<char32_t>> rows;
    std::map<char, std::uint8_t> legend;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '|') {
            std::vector<char32_t> points;
            // Decoding to code points first makes the index equal the column; in the raw bytes a
            // frame or shade character would count as several.
            for (std::size_t at = 0; at < line.size();) {
                auto c = decodeUtf8(line, at);
                // The comma operator stores the message first and then makes nullopt the value
                // returned; the other early returns below work the same way.
                if (!c) return error = "bad UTF-8 in: " + line, std::nullopt;
                points.push_back(*c);
            }
            // Index 0 holds the opening bar, 1 to 80 the cells and 81 the closing bar, so at least
            // 82 points are needed. Because the bar is looked for by position, a '|' that is
            // itself a cell does no harm.
            if (points.size() < kColumns + 2 || points[kColumns + 1] != U'|')
                return error = "a row is not 80 cells wide: " + line, std::nullopt;
            rows.emplace_back(points.begin() + 1, points.begin() + 1 + kColumns);
        } else if (line.size() >= 6 && line[2] == '=') {
            // The length test above ensures that both hex digits are there. Headings such as
            // "glyphs:" have no '=' at index 2 and fall through unused.
            legend[line[0]] = static_cast<std::uint8_t>(std::stoi(line.substr(4, 2), nullptr, 16));
        }
    }
    // Rows 0-24 are the glyphs and rows 25-49 the attribute letters of the same screen rows, hence
    // the kRows + row below.
    if (rows.size() != 2 * kRows) return error = "expected 25 glyph rows and 25 attribute rows", std::nullopt;
    Grid grid;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            auto code = unicodeToCp437(rows[row][column]);
            auto letter = legend.find(static_cast<char>(rows[kRows + row][column]));
            // Fails on a glyph outside the code page and on an attribute letter the legend does
            // not explain. The position is reported counting from 1, as the rulers and row numbers
            // of the snapshot do.
            if (!code || letter == legend.end())
                return error = "unreadable cell at row " + std::to_string(row + 1) + ", column " +
                               std::to_string(column + 1),
                       std::nullopt;
            // This zero-based index has to agree with cellIndex(row + 1, column + 1), through
            // which renderSnapshot and countDifferences address a grid.
            grid[row * kColumns + column] = Cell{*code, letter->second};
        }
    }
    return grid;
}

fs::path sourceDirectory() {
    // The environment variable wins, for a test binary run where the path compiled into it does
    // not lead to the sources.
    if (const char* source = std::getenv("TALLOWCAP_SOURCE_DIR")) return source;
    // Three steps up from tests/console/screens_test.cpp: to console, to tests, to the root. If
    // the compiler was given a relative path the result is relative too, and then depends on the
    // working directory. Moving this file to another depth changes the number of steps.
    return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

fs::path snapshotDirectory() { return sourceDirectory() / "tests/console/snapshots"; }

// Cell-by-cell differences between two grids, the first twenty of them spelled out.
int countDifferences(const Grid& expected, const Grid& actual, std::ostringstream& report) {
    int differences = 0;
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            const Cell want = expected[cellIndex(row, column)];
            const Cell got = actual[cellIndex(row, column)];
            if (want == got) continue;
            // The count goes up before the test, so differences 1 to 20 are spelled out; later
            // ones are still counted, and the returned total stays exact.
            if (++differences <= 20)
                report << "  row " << row << ", column " << column << ": expected " << describe(want) << ", painted "
                       << describe(got) << "\n";
        }
    return differences;
}

// Carries only the parameter. The console state is global, so each test clears and paints for
// itself and does not depend on what ran before.
class ScreenPicture : public testing::TestWithParam<Screen> {};

TEST_P(ScreenPicture, PaintsItsOwnPictureCellForCell) {
    const Screen& screen = GetParam();
    EXPECT_EQ(screen.image->width(), 80);
    EXPECT_EQ(screen.image->height(), 25);
    // 80 columns by 25 rows at two bytes a cell.
    EXPECT_EQ(screen.image->byteCount(), 4000);

    const fs::path file = sourceDirectory() / "console/screens" / screen.picture;
    screengen::Picture picture;
    try {
        picture = screengen::readPicture(file.string());
    } catch (const screengen::PictureError& error) {
        // A picture that cannot be read ends the test here with its place and reason, before the
        // empty Picture could be indexed below.
        FAIL() << error.where << ": " << error.message;
    }
    // Catches a table row that pairs an image with another screen's file. The cells are compared
    // all the same.
    EXPECT_EQ(picture.name, screen.name) << file;
    Grid expected;
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            // The picture keeps characters and attributes in two parallel arrays, row after row,
            // both indexed from 0, while the console counts rows and columns from 1.
            const int at = (row - 1) * kColumns + (column - 1);
            expected[cellIndex(row, column)] = Cell{picture.characters[at], picture.attributes[at]};
        }

    paintOnClearedScreen(*screen.image, screen.offset);
    std::ostringstream report;
    const int differences = countDifferences(expected, state().cells, report);
    EXPECT_EQ(differences, 0) << screen.name << " differs from " << file << ":\n" << report.str();
}

// The last argument names each test after its screen in place of a running number, so a single
// screen can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenPicture, testing::ValuesIn(screensPaintedAt(true)),
                         [](const testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

class ScreenSnapshot : public testing::TestWithParam<Screen> {};

// Compares with a stored text instead of the picture, because an offset other than 0 moves the
// cells and pushes some off the end of the screen.
TEST_P(ScreenSnapshot, PaintsTheReviewedPicture) {
    const Screen& screen = GetParam();
    EXPECT_EQ(screen.image->width(), 80);
    EXPECT_EQ(screen.image->height(), 25);
    EXPECT_EQ(screen.image->byteCount(), 4000);

    paintOnClearedScreen(*screen.image, screen.offset);
    const Grid actual = state().cells;
    const fs::path file = snapshotDirectory() / (std::string(screen.name) + ".txt");

    // Only the presence of the variable counts, so setting it to 0 or to nothing rewrites the file
    // as well.
    if (std::getenv("TALLOWCAP_UPDATE_SNAPSHOTS")) {
        // The stream is a temporary, destroyed at the end of this statement; that flushes and
        // closes the file before it is opened for reading below. An update run therefore goes on
        // to parse and compare what it has just written, which checks that renderSnapshot and
        // parseSnapshot agree.
        std::ofstream(file, std::ios::binary)
            << renderSnapshot(actual, std::string(screen.name) + " painted at byte offset " +
                                          std::to_string(screen.offset) + " over a screen cleared in 07.");
    }

    std::ifstream in(file, std::ios::binary);
    // Stops here, so a snapshot that is absent is reported as such and not as a parse error on
    // empty text.
    ASSERT_TRUE(in) << "no snapshot " << file << "; run with TALLOWCAP_UPDATE_SNAPSHOTS=1 to write it";
    std::string error;
    const auto expected = parseSnapshot(std::string(std::istreambuf_iterator<char>(in), {}), error);
    ASSERT_TRUE(expected) << file << ": " << error;

    std::ostringstream report;
    const int differences = countDifferences(*expected, actual, report);
    EXPECT_EQ(differences, 0) << screen.name << " differs from " << file << ":\n"
                              << report.str() << "(TALLOWCAP_UPDATE_SNAPSHOTS=1 rewrites it)";
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenSnapshot, testing::ValuesIn(screensPaintedAt(false)),
                         [](const testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

// ---- what the pictures must show ---------------------------------------------------------------
// Display positions: the completion screen is painted at offset 482, three rows down and one
// column right of its picture; every other screen at 0.

struct Text {
    const char* screen;
    int row;
    int column;
    // An empty text checks no character, only the attribute of the one cell at row and column.
    const char* text;  // UTF-8
    // Either an exact attribute byte or kOnBlue or kOnCyan, as attrMatches understands them.
    int attr;
    int times = 1;  // the text repeated this many times
};

// Rows and columns are where the text appears on the display, counted from 1. A repeat count
// extends a run to the right: 25 blanks from column 43 cover columns 43 to 67, directly after the
// ten cells of "Working..." in columns 33 to 42.
const Text kTexts[] = {
    {"handOver", 6, 17, "Program execution will now be passed on to ", 0x3E},
    {"handOver", 6, 60, "ARJ", 0x31},
    {"handOver", 9, 13, "ARJ", 0x31},
    {"handOver", 9, 17, "", 0x3E},
    {"handOver", 12, 12, " ", kOnCyan},
    {"handOver", 12, 33, "Working...", 0xBF},
    {"handOver", 12, 43, " ", 0xBF, 25},
    {"handOver", 1, 80, " ", 0x0F},
    {"handOver", 17, 79, "▒", 0x13},
    {"handOver", 17, 80, " ", 0x0F},
    {"handOver", 18, 1, " ", 0x0F, 80},
    {"handOver", 25, 80, " ", 0x0F},

    {"completion", 1, 1, " ", 0x07, 80},
    {"completion", 4, 1, " ", 0x07},
    {"completion", 4, 2, "▒", 0x13},
    {"completion", 4, 80, "▒", 0x13},  // picture column 79
    {"completion", 5, 1, " ", 0x0F},   // picture column 80 wraps into the next display row
    {"completion", 9, 16, "Wildcat! backup/restore operation is now completed", 0x3E},
    {"completion", 12, 13, " ", kOnCyan, 56},
    {"completion", 15, 13, " ", kOnCyan, 56},
    {"completion", 20, 80, "▒", 0x13},  // picture row 17, column 79
    {"completion", 21, 1, " ", 0x0F},
    {"completion", 25, 80, " ", 0x0F},  // picture row 22, column 79: the last cell shown

    {"backupConfirmation", 6, 31, "Tallowcap ver 5.00", 0x1F},
    {"backupConfirmation", 9, 23, "All backup files will be taken from", 0x1F},
    {"backupConfirmation", 10, 26, "your designated root path:", 0x1F},
    {"backupConfirmation", 12, 22, " ", kOnBlue, 37},
    {"backupConfirmation", 13, 22, " ", kOnBlue, 37},
    {"backupConfirmation", 14, 29, "Files will be backup to:", 0x1F},
    {"backupConfirmation", 16, 22, " ", kOnBlue, 37},
    {"backupConfirmation", 20, 80, "▒", 0x13},
    {"backupConfirmation", 25, 1, " ", 0x0F},

    {"mainMenu", 3, 9, " ", kOnBlue},
    {"mainMenu", 3, 30, " Tallowcap ver 5.00 ", 0x1F},
    {"mainMenu", 6, 9, " ", kOnBlue, 61},
    {"mainMenu", 8, 17, "[", 0x1D},
    {"mainMenu", 8, 18, "C", 0x1F},
    {"mainMenu", 8, 19, "]", 0x1D},
    {"mainMenu", 8, 20, " Continue with backup operation.", 0x17},
    {"mainMenu", 11, 17, "[", 0x1D},
    {"mainMenu", 11, 18, "R", 0x1F},
    {"mainMenu", 11, 19, "]", 0x1D},
    {"mainMenu", 11, 20, " Restore a backup from disk.", 0x17},
    {"mainMenu", 14, 17, "[", 0x1D},
    {"mainMenu", 14, 18, "P", 0x1F},
    {"mainMenu", 14, 19, "]", 0x1D},
    {"mainMenu", 14, 20, " Change PATH of your root directory.", 0x17},
    {"mainMenu", 17, 17, "[", 0x1D},
    {"mainMenu", 17, 18, "E", 0x1F},
    {"mainMenu", 17, 19, "]", 0x1D},
    {"mainMenu", 17, 20, " Exit back to DOS.", 0x17},
    {"mainMenu", 1, 80, " ", 0x0F},
    {"mainMenu", 22, 79, "▒", 0x13},
    {"mainMenu", 22, 80, " ", 0x0F},

    {"pathEntry", 6, 31, "Tallowcap ver 5.00", 0x1F},
    {"pathEntry", 10, 24, "Enter the FULL path to your  main", 0x1F},
    {"pathEntry", 11, 36, "Directory....", 0x1F},
    {"pathEntry", 13, 22, " ", kOnBlue},
    {"pathEntry", 13, 23, " ", 0x59, 35},
    {"pathEntry", 13, 58, " ", kOnBlue},
    {"pathEntry", 20, 80, "▒", 0x13},
    {"pathEntry", 21, 1, " ", 0x0F},
    {"pathEntry", 23, 12, " ", 0x0F, 60},

    {"restoreConfirmation", 6, 31, "Tallowcap ver 5.00", 0x1F},
    {"restoreConfirmation", 9, 23, "All backup files will be taken from", 0x1F},
    {"restoreConfirmation", 10, 35, "this drive:", 0x1F},
    {"restoreConfirmation", 12, 22, " ", kOnBlue, 37},
    {"restoreConfirmation", 14, 28, "Files will be restore to:", 0x1F},
    {"restoreConfirmation", 16, 22, " ", kOnBlue, 37},

    {"restoreSource", 3, 20, "Tallowcap ver 5.00 - ", 0x1F},
    {"restoreSource", 3, 41, "Restore Operations", 0x1D},
    {"restoreSource", 3, 59, ".", 0x1F},
    {"restoreSource", 8, 31, "Tallowcap Ver 5.00", 0x1F},
    {"restoreSource", 12, 24, "Please enter the ", 0x1F},
    {"restoreSource", 12, 41, "drive letter", 0x1C},
    {"restoreSource", 12, 53, " of", 0x1F},
    {"restoreSource", 13, 23, "the source drive to restore  from.", 0x1F},
    {"restoreSource", 19, 80, "▒", 0x13},
    {"restoreSource", 20, 1, " ", 0x0F},

    {"credits", 5, 30, "Tallowcap ver 5.00", 0x1F},
    {"credits", 1, 80, " ", 0x0F},
    {"credits", 21, 21, "▒", 0x13},
    {"credits", 21, 58, "▒", 0x13},
    {"credits", 22, 80, " ", 0x0F},
    {"credits", 23, 1, " ", 0x0F},
    {"credits", 24, 23, " ", 0x0F, 35},

    {"targetDrive", 5, 31, "Tallowcap ver 5.00", 0x1F},
    {"targetDrive", 9, 24, "Please enter the ", 0x1F},
    {"targetDrive", 9, 41, "drive letter", 0x1C},
    {"targetDrive", 9, 53, " of", 0x1F},
    {"targetDrive", 10, 25, "the target drive to backup to.", 0x1F},
    {"targetDrive", 15, 80, "▒", 0x13},
    {"targetDrive", 16, 1, " ", 0x0F},

    {"volumeSize", 4, 31, "Tallowcap ver 5.00", 0x1F},
    {"volumeSize", 7, 23, "Please enter the size of the target", 0x1F},
    {"volumeSize", 8, 30, "drive to backup to:", 0x1F},
    {"volumeSize", 10, 23, "[", 0x1B},
    {"volumeSize", 10, 24, "A", 0x1C},
    {"volumeSize", 10, 25, "].", 0x1B},
    {"volumeSize", 10, 27, " 360K  (Low density  5¼ disk).", 0x1F},
    {"volumeSize", 11, 23, "[", 0x1B},
    {"volumeSize", 11, 24, "B", 0x1C},
    {"volumeSize", 11, 25, "].", 0x1B},
    {"volumeSize", 11, 27, " 720K  (Low density  3½ disk).", 0x1F},
    {"volumeSize", 12, 23, "[", 0x1B},
    {"volumeSize", 12, 24, "C", 0x1C},
    {"volumeSize", 12, 25, "].", 0x1B},
    {"volumeSize", 12, 27, " 1.2M  (High density 5¼ disk).", 0x1F},
    {"volumeSize", 13, 23, "[", 0x1B},
    {"volumeSize", 13, 24, "D", 0x1C},
    {"volumeSize", 13, 25, "].", 0x1B},
    {"volumeSize", 13, 27, " 1.4M  (High density 3½ disk).", 0x1F},
    {"volumeSize", 18, 80, "▒", 0x13},
    {"volumeSize", 19, 1, " ", 0x0F},
};

TEST(StoredScreens, ShowTheirTextsInTheirColours) {
    for (const Text& t : kTexts) {
        const Screen& screen = screenNamed(t.screen);
        // Painted afresh for every table row, so the rows can stand in any order and one row
        // cannot affect the next.
        paintOnClearedScreen(*screen.image, screen.offset);
        std::vector<std::uint8_t> wanted;
        for (int i = 0; i < t.times; ++i) {
            const auto once = codes(t.text);
            wanted.insert(wanted.end(), once.begin(), once.end());
        }
        // The minimum of 1 lets a row with an empty text go round once, for its attribute check;
        // without it such a row would test nothing.
        for (std::size_t i = 0; i < std::max<std::size_t>(wanted.size(), 1); ++i) {
            const int column = t.column + static_cast<int>(i);
            const Cell cell = cellAt(t.row, column);
            if (!wanted.empty()) {
                EXPECT_EQ(cell.ch, wanted[i])
                    << t.screen << " row " << t.row << ", column " << column << ": " << describe(cell);
            }
            EXPECT_TRUE(attrMatches(cell.attr, t.attr))
                << t.screen << " row " << t.row << ", column " << column << ": " << describe(cell);
        }
    }
}

// A frame and the way it is shaded. The two shades of its colour are split between the top and
// left edges and the bottom and right edges, and topDark says which pair gets the dark one.
struct Box {
    const char* screen;
    // The rows and columns of the frame characters themselves, inclusive. The test also looks one
    // column beyond each side, so left must be at least 2 and right at most 79.
    int top, bottom, left, right;
    bool doubleLine;
    bool cyan;
    bool topDark;
};

const Box kBoxes[] = {
    {"handOver", 5, 7, 11, 68, true, true, true},
    {"handOver", 8, 10, 11, 68, true, true, true},
    {"handOver", 11, 13, 11, 68, true, true, true},
    {"completion", 8, 10, 12, 69, true, true, true},
    {"completion", 11, 13, 12, 69, true, true, true},
    {"completion", 14, 16, 12, 69, true, true, true},
    {"backupConfirmation", 5, 7, 21, 59, false, false, true},
    {"backupConfirmation", 8, 18, 21, 59, false, false, false},
    {"mainMenu", 2, 4, 8, 70, false, false, true},
    {"mainMenu", 5, 20, 8, 70, false, false, false},
    {"mainMenu", 7, 9, 15, 63, true, false, true},
    {"mainMenu", 10, 12, 15, 63, true, false, true},
    {"mainMenu", 13, 15, 15, 63, true, false, true},
    {"mainMenu", 16, 18, 15, 63, true, false, true},
    {"pathEntry", 5, 7, 21, 59, false, false, true},
    {"pathEntry", 8, 15, 21, 59, false, false, false},
    {"restoreConfirmation", 5, 7, 21, 59, false, false, true},
    {"restoreConfirmation", 8, 18, 21, 59, false, false, false},
    {"restoreSource", 2, 4, 3, 76, false, false, true},
    {"restoreSource", 7, 9, 21, 59, false, false, true},
    {"restoreSource", 10, 17, 21, 59, false, false, false},
    {"credits", 4, 6, 19, 59, true, false, true},
    {"credits", 7, 11, 19, 59, true, false, true},
    {"credits", 12, 15, 19, 59, true, false, true},
    {"credits", 16, 19, 19, 59, true, false, true},
    {"targetDrive", 4, 6, 21, 59, false, false, true},
    {"targetDrive", 7, 12, 21, 59, false, false, false},
    {"volumeSize", 3, 5, 21, 59, false, false, true},
    {"volumeSize", 6, 15, 21, 59, false, false, false},
};

TEST(StoredScreens, DrawEveryBoxFrameInItsShadingWithABlankCellEachSide) {
    for (const Box& box : kBoxes) {
        const Screen& screen = screenNamed(box.screen);
        paintOnClearedScreen(*screen.image, screen.offset);
        // After conversion the indexes are 0 top left, 1 horizontal, 2 top right, 3 vertical, 4
        // bottom left and 5 bottom right. Indexing the UTF-8 literal directly would hit single
        // bytes of the three-byte characters.
        const auto line = codes(box.doubleLine ? "╔═╗║╚╝" : "┌─┐│└┘");
        // The background is cyan or blue; dark means a black foreground on it, light means light
        // cyan or light blue.
        const int dark = box.cyan ? 0x30 : 0x10;
        const int light = box.cyan ? 0x3B : 0x19;
        // Top-dark: top-left corner, top edge, left edge and bottom-left corner dark.
        const int first = box.topDark ? dark : light;
        // The second shade covers the bottom edge, the right edge and both right corners. The
        // bottom-left corner stays with the first.
        const int second = box.topDark ? light : dark;
        const auto expect = [&](int row, int column, std::uint8_t ch, int attr) {
            const Cell cell = cellAt(row, column);
            EXPECT_TRUE(cell.ch == ch && attrMatches(cell.attr, attr))
                << box.screen << " box at rows " << box.top << "-" << box.bottom << ": row " << row << ", column "
                << column << " is " << describe(cell) << ", expected " << describe(Cell{ch, 0}) << " in " << std::hex
                << attr;
        };
        expect(box.top, box.left, line[0], first);
        expect(box.top, box.right, line[2], second);
        expect(box.bottom, box.left, line[4], first);
        expect(box.bottom, box.right, line[5], second);
        // Starts and stops one short of the corners, which have characters of their own and were
        // checked above.
        for (int column = box.left + 1; column < box.right; ++column) {
            expect(box.top, column, line[1], first);
            expect(box.bottom, column, line[1], second);
        }
        for (int row = box.top; row <= box.bottom; ++row) {
            if (row != box.top && row != box.bottom) {
                expect(row, box.left, line[3], first);
                expect(row, box.right, line[3], second);
            }
            // Checked on every row, the corner rows included. On cyan the blanks must have exact
            // attributes, 33 on the left and 3B on the right; on blue only the background matters.
            expect(row, box.left - 1, ' ', box.cyan ? 0x33 : kOnBlue);
            expect(row, box.right + 1, ' ', box.cyan ? 0x3B : kOnBlue);
        }
    }
}

// A shadow is two columns wide at the right and one row deep below. One entry may serve several
// stacked boxes: handOver's runs over rows 6 to 13, beside all three of its frames.
struct Shadow {
    const char* screen;
    int column;  // the first of the two shadow columns
    int firstRow, lastRow;
    // The strip below, inclusive at both ends. In every entry it lies directly under lastRow and
    // ends under the second shadow column, so toColumn is column + 1.
    int bottomRow, fromColumn, toColumn;
};

const Shadow kShadows[] = {
    {"handOver", 70, 6, 13, 14, 12, 71},
    {"completion", 71, 9, 16, 17, 13, 72},
    {"backupConfirmation", 61, 6, 18, 19, 22, 62},
    {"mainMenu", 72, 3, 20, 21, 9, 73},
    {"pathEntry", 61, 6, 15, 16, 22, 62},
    {"restoreConfirmation", 61, 6, 18, 19, 22, 62},
    {"restoreSource", 78, 3, 4, 5, 4, 79},
    {"restoreSource", 61, 8, 17, 18, 22, 62},
    {"credits", 61, 5, 19, 20, 20, 62},
    {"targetDrive", 61, 5, 12, 13, 22, 62},
    {"volumeSize", 61, 4, 15, 16, 22, 62},
};

TEST(StoredScreens, CastShadowsRightOfAndBelowTheirBoxes) {
    // The character ▒ in code page 437. Shadow and background fill both use it, so only the
    // attribute tells them apart: 08 for shadow, 13 for fill.
    const std::uint8_t shade = 177;
    for (const Shadow& s : kShadows) {
        const Screen& screen = screenNamed(s.screen);
        paintOnClearedScreen(*screen.image, screen.offset);
        const auto expect = [&](int row, int column, int attr) {
            const Cell cell = cellAt(row, column);
            EXPECT_TRUE(cell.ch == shade && cell.attr == attr)
                << s.screen << " row " << row << ", column " << column << " is " << describe(cell) << ", expected "
                << (attr == 0x08 ? "shadow" : "fill");
        };
        for (int row = s.firstRow; row <= s.lastRow; ++row) {
            expect(row, s.column, 0x08);
            expect(row, s.column + 1, 0x08);
            // Right of the shadow the fill must resume. The guard keeps the lookup on the screen;
            // the rightmost entry starts at 78, and its column 80 is still checked.
            if (s.column + 2 <= kColumns) expect(row, s.column + 2, 0x13);
        }
        expect(s.firstRow - 1, s.column, 0x13);  // the first row of a box has none
        expect(s.firstRow - 1, s.column + 1, 0x13);
        for (int column = s.fromColumn; column <= s.toColumn; ++column) expect(s.bottomRow, column, 0x08);
        expect(s.bottomRow + 1, s.fromColumn, 0x13);  // one row deep
        expect(s.bottomRow + 1, s.toColumn, 0x13);
        // The strip must not begin any earlier than stated: the cell to its left is still fill.
        expect(s.bottomRow, s.fromColumn - 1, 0x13);
        if (s.toColumn < kColumns) expect(s.bottomRow, s.toColumn + 1, 0x13);
    }
}

struct Centred {
    const char* screen;
    int row, left, right;  // the cells the text is centred in
    int attr;              // -1: more than one colour
};

const Centred kCentred[] = {
    {"backupConfirmation", 6, 22, 58, 0x1F},
    {"pathEntry", 6, 22, 58, 0x1F},
    {"restoreConfirmation", 6, 22, 58, 0x1F},
    {"targetDrive", 5, 22, 58, 0x1F},
    {"volumeSize", 4, 22, 58, 0x1F},
    {"restoreSource", 3, 4, 75, -1},
    {"restoreSource", 8, 22, 58, 0x1F},
    {"credits", 5, 20, 58, 0x1F},
    {"credits", 8, 20, 58, 0x1E},
    {"credits", 9, 20, 58, 0x1B},
    {"credits", 10, 20, 58, 0x1D},
    {"credits", 13, 20, 58, 0x1F},
    {"credits", 14, 20, 58, 0x1F},
};

TEST(StoredScreens, CentreTitlesWithTheSpareBlankOnTheRight) {
    for (const Centred& c : kCentred) {
        const Screen& screen = screenNamed(c.screen);
        paintOnClearedScreen(*screen.image, screen.offset);
        // Zero can stand for "nothing found yet" because columns count from 1.
        int first = 0, last = 0;
        for (int column = c.left; column <= c.right; ++column) {
            // Blanks between words are skipped too, but since only the first and last other
            // characters are kept, they still count as part of the width.
            if (cellAt(c.row, column).ch == ' ') continue;
            if (!first) first = column;
            last = column;
            if (c.attr >= 0) {
                EXPECT_EQ(cellAt(c.row, column).attr, c.attr) << c.screen << " row " << c.row;
            }
        }
        ASSERT_NE(first, 0) << c.screen << " row " << c.row << " is empty";
        // For the title of pathEntry the 37 cells 22-58 hold 18 characters, which leaves 19.
        // Integer division puts 9 on the left, so the text starts at column 31, and the odd blank
        // goes to the right.
        const int spare = (c.right - c.left + 1) - (last - first + 1);
        EXPECT_EQ(first - c.left, spare / 2) << c.screen << " row " << c.row;
        for (int column = c.left; column <= c.right; ++column) {
            if (column < first || column > last) {
                EXPECT_TRUE(attrMatches(cellAt(c.row, column).attr, kOnBlue)) << c.screen << " row " << c.row;
            }
        }
    }
}

TEST(StoredScreens, CreditsNoteAndBuildDateKeepTheirColours) {
    paintOnClearedScreen(screens::credits, 0);
    for (int row : {17, 18})
        for (int column = 20; column <= 58; ++column) {
            // Blanks are exempt, as their foreground cannot be seen; a row with no text at all
            // would pass.
            if (cellAt(row, column).ch != ' ') {
                EXPECT_EQ(cellAt(row, column).attr, 0x1C) << row << "," << column;
            }
        }
    // Here the attribute is checked on all 36 cells, blanks included. Of the text it is only
    // required that there is some, so the wording can change without breaking the test.
    bool hasText = false;
    for (int column = 22; column <= 57; ++column) {
        EXPECT_EQ(cellAt(21, column).attr, 0x1D) << column;
        hasText |= cellAt(21, column).ch != ' ';
    }
    EXPECT_TRUE(hasText);
}

TEST(StoredScreens, MainMenuTitleRunsBlocksOfThreeColoursNoTwoAlikeSideBySide) {
    paintOnClearedScreen(screens::mainMenu, 0);
    // Twenty blocks each side of " Tallowcap ver 5.00 " in columns 10-69.
    for (auto [from, to] : {std::pair{10, 29}, std::pair{50, 69}}) {
        for (int column = from; column <= to; ++column) {
            const Cell cell = cellAt(3, column);
            // 254 is the small square ■ of code page 437.
            EXPECT_EQ(cell.ch, 254) << column;
            EXPECT_TRUE(cell.attr == 0x1D || cell.attr == 0x1E || cell.attr == 0x1A) << describe(cell);
            // The first block of each run has no block to its left: columns 9 and 49 belong to the
            // margin and to the title.
            if (column > from) {
                EXPECT_NE(cell.attr, cellAt(3, column - 1).attr) << column;
            }
        }
    }
}

struct Prompt {
    const char* screen;
    int row;
    int labelColumn;
    const char* label;
    // The column of '['. The answer cell is the next one and ']' the one after that.
    int bracketColumn;
};

const Prompt kPrompts[] = {
    {"backupConfirmation", 21, 30, "Ok to continue? ", 46},
    {"restoreConfirmation", 21, 30, "Ok to continue? ", 46},
    {"mainMenu", 23, 25, "Please enter your option: ", 51},
    {"restoreSource", 21, 23, "Source drive to restore from: ", 53},
    {"targetDrive", 19, 24, "Target drive to backup to: ", 51},
    {"volumeSize", 21, 21, "Enter the size of the target drive: ", 57},
};

TEST(StoredScreens, PromptLinesLeadToABlankAnswerCellBetweenRedBrackets) {
    for (const Prompt& p : kPrompts) {
        const Screen& screen = screenNamed(p.screen);
        paintOnClearedScreen(*screen.image, screen.offset);
        const auto label = codes(p.label);
        // The label must end right before the bracket: "Ok to continue? " has 16 characters, and
        // 30 + 16 is 46. This has to be an ASSERT, because the loop below indexes the label up to
        // bracketColumn and would run past its end if the numbers disagreed.
        ASSERT_EQ(p.labelColumn + static_cast<int>(label.size()), p.bracketColumn) << p.screen;
        for (int column = 1; column <= kColumns; ++column) {
            // The default, which holds for the cells right of ']'. The branches go from left to
            // right, so each needs to test only its own right-hand limit.
            Cell want{' ', 0x0F};
            if (column < p.labelColumn)
                want = Cell{' ', 0x03};
            else if (column < p.bracketColumn)
                want = Cell{label[column - p.labelColumn], 0x0F};
            else if (column <= p.bracketColumn + 2)
                want = Cell{static_cast<std::uint8_t>("[ ]"[column - p.bracketColumn]), 0x0C};
            EXPECT_EQ(cellAt(p.row, column), want)
                << p.screen << " row " << p.row << ", column " << column << ": " << describe(cellAt(p.row, column))
                << ", expected " << describe(want);
        }
    }
}

// ---- the painter -------------------------------------------------------------------------------

// A picture whose every cell says where it came from: character = row, attribute = column.
struct NumberedImage {
    // Owns the data that image() points to, so the object has to outlive every ScreenImage made
    // from it.
    std::vector<std::uint8_t> bytes;
    NumberedImage(int width, int height, int byteCount) {
        // The header is three 16-bit numbers, low byte first: width, height, byte count. 4000 is
        // stored as A0 0F. The count is an argument of its own and not computed, so a test can
        // declare 0 bytes although cells follow.
        bytes = {static_cast<std::uint8_t>(width),     static_cast<std::uint8_t>(width >> 8),
                 static_cast<std::uint8_t>(height),    static_cast<std::uint8_t>(height >> 8),
                 static_cast<std::uint8_t>(byteCount), static_cast<std::uint8_t>(byteCount >> 8)};
        for (int row = 1; row <= height; ++row)
            for (int column = 1; column <= width; ++column) {
                // Character first, then attribute, the order in which the image stores a cell. Row
                // and column must each fit in a byte to be told apart.
                bytes.push_back(static_cast<std::uint8_t>(row));
                bytes.push_back(static_cast<std::uint8_t>(column));
            }
    }
    ScreenImage image() const { return ScreenImage{bytes.data()}; }
};

const Cell kCleared{' ', 0x07};

TEST(PaintScreen, AtOffset482EveryCellShiftsAndEachRowsLastCellWrapsIntoColumnOne) {
    const NumberedImage picture(80, 25, 4000);
    paintOnClearedScreen(picture.image(), 482);
    for (int row = 1; row <= kRows; ++row)
        for (int column = 1; column <= kColumns; ++column) {
            // Works backwards from each display cell to the picture cell that belongs there. Row
            // 5, column 1 is at byte 640; less 482 that is 158, which gives picture row 0 + 1 and
            // column 158 / 2 + 1, that is row 1, column 80.
            const int offset = (row - 1) * 160 + (column - 1) * 2;
            Cell want = kCleared;
            if (offset >= 482) {
                const int fromStart = offset - 482;
                want = Cell{static_cast<std::uint8_t>(fromStart / 160 + 1),
                            static_cast<std::uint8_t>(fromStart % 160 / 2 + 1)};
            }
            // An ASSERT, so a misplaced picture yields one message and not one for nearly every
            // cell.
            ASSERT_EQ(cellAt(row, column), want) << "row " << row << ", column " << column;
        }
    EXPECT_EQ(cellAt(4, 2), (Cell{1, 1}));
    EXPECT_EQ(cellAt(5, 1), (Cell{1, 80}));     // picture row 1, column 80
    EXPECT_EQ(cellAt(25, 80), (Cell{22, 79}));  // the last cell shown; 22/80 and rows 23-25 are dropped
    EXPECT_EQ(cellAt(1, 1), kCleared);          // nothing wraps round to the top
}

TEST(PaintScreen, UsesA160ByteRowStrideWhateverTheImageWidth) {
    const NumberedImage picture(3, 2, 12);
    // The second picture row starts 160 bytes after the first, at 322, which is row 3, column 2.
    // With a stride taken from the width, 6 bytes, it would start at 168, which is row 2, column
    // 5, one of the cells that must stay untouched.
    paintOnClearedScreen(picture.image(), 162);  // row 2, column 2
    EXPECT_EQ(cellAt(2, 2), (Cell{1, 1}));
    EXPECT_EQ(cellAt(2, 4), (Cell{1, 3}));
    EXPECT_EQ(cellAt(3, 2), (Cell{2, 1}));
    EXPECT_EQ(cellAt(3, 4), (Cell{2, 3}));
    const std::pair<int, int> untouched[] = {{2, 1}, {2, 5}, {3, 1}, {3, 5}, {4, 2}, {1, 2}};
    for (auto [row, column] : untouched) EXPECT_EQ(cellAt(row, column), kCleared) << row << "," << column;
}

// Runs `paint` with standard output going into a pipe and returns what was written there.
std::string capturedOutput(const std::function<void()>& paint) {
    // Empties the stdio buffer first; otherwise text printed earlier could be flushed into the
    // pipe and be taken for output of `paint`.
    std::fflush(stdout);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    // Keeps a second descriptor for the real standard output, so it can be put back once `paint`
    // has run.
    const int saved = ::dup(1);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
    // Nothing reads the pipe until this returns, so the output has to fit in the pipe's buffer.
    // Nothing is flushed afterwards either, so `paint` must get its text to descriptor 1 itself.
    paint();
    ::dup2(saved, 1);
    ::close(saved);
    std::string out;
    char buffer[256];
    // read returns 0 only when no write end is left open. The extra one was closed before
    // painting, and putting standard output back replaced the other; if either were still open,
    // this loop would wait for ever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return out;
}

TEST(PaintScreen, UnsupportedVideoModesWriteTheMessageAndPaintNothing) {
    for (int mode : {0, 1, 4, 6, 13, 19}) {
        resetState();
        setColor(7, 0);
        clearScreen();
        setVideoMode(mode);
        // Taken after the mode is set, so whatever setVideoMode may do to the cells is not blamed
        // on the painter.
        const Grid before = state().cells;
        EXPECT_EQ(capturedOutput([] { paintScreen(screens::mainMenu, 0); }), "Unsupported Video Mode\r\n") << mode;
        EXPECT_TRUE(state().cells == before) << "mode " << mode << " painted";
        // The message goes to standard output and not through the console's own text output, so
        // the cursor has to stay where the clear left it.
        EXPECT_EQ(state().row, 1);
        EXPECT_EQ(state().column, 1);
    }
}

TEST(PaintScreen, AnEmptyImagePaintsNothingButAnUnsupportedModeStillSaysSo) {
    // Width and height still say 80 by 25 and the cells are there, so only the byte count of 0 can
    // tell the painter to do nothing. Had it gone by the dimensions, the first cell would hold
    // character 1 in attribute 1.
    const NumberedImage empty(80, 25, 0);
    paintOnClearedScreen(empty.image(), 0);
    EXPECT_EQ(cellAt(1, 1), kCleared);
    EXPECT_EQ(cellAt(25, 80), kCleared);

    // Shows that the mode is checked before the image's size: an empty image does not suppress the
    // message.
    setVideoMode(1);
    EXPECT_EQ(capturedOutput([&] { paintScreen(empty.image(), 0); }), "Unsupported Video Mode\r\n");
}

TEST(PaintScreen, ModesTwoAndSevenPaintTheSamePictureAsThreeAndSaySoNothing) {
    paintOnClearedScreen(screens::volumeSize, 0);
    const Grid inModeThree = state().cells;
    for (int mode : {2, 7}) {
        // The steps of paintOnClearedScreen are repeated by hand, because the mode has to be set
        // after the reset and before the painting.
        resetState();
        setColor(7, 0);
        clearScreen();
        setVideoMode(mode);
        EXPECT_EQ(capturedOutput([] { paintScreen(screens::volumeSize, 0); }), "") << mode;
        EXPECT_TRUE(state().cells == inModeThree) << "mode " << mode;
    }
}

TEST(PaintScreen, LeavesTheCursorAndTheCurrentColourAlone) {
    resetState();
    clearScreen();
    // The position, the hidden cursor and the colours below all differ from what a cleared screen
    // starts with, so a painter that reset any of them would be noticed.
    locate(10, 20, 0);
    setColor(14, 2);
    paintScreen(screens::credits, 0);
    EXPECT_EQ(state().row, 10);
    EXPECT_EQ(state().column, 20);
    EXPECT_FALSE(state().cursorVisible);
    EXPECT_EQ(state().foreground, 14);
    EXPECT_EQ(state().background, 2);
    printText("X");  // the next text comes out in the colour set before painting
    // 2E is background 2 in the high half and foreground 14 in the low half. The cell is one the
    // credits screen has just painted, so the text also has to replace that cell's attribute.
    EXPECT_EQ(cellAt(10, 20), (Cell{'X', 0x2E}));
}

}  // namespace
}  // namespace console
