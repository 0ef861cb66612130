/*
 * Reads a text drawing of a 25 by 80 screen and turns it into code page 437 characters and
 * attribute bytes. The parser loads all lines, then takes them through a fixed order of sections:
 * name, glyphs, attributes, legend. Because the legend comes last, attribute letters are kept with
 * their line numbers and looked up only after the final line. The first mistake throws a
 * PictureError, so a caller never receives a half-filled picture.
 */
#include "tools/screen_picture.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "console/cp437.h"

namespace screengen {
namespace {

std::string hexCodePoint(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

bool isIdentifier(std::string_view text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    // The cast matters: isalnum is undefined for negative values, which bytes from 0x80 up are
    // where char is signed.
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// '#' and '|' cannot be letters because a legend line starting with either would be taken for a
// comment or a picture row. The two bounds reject bytes from 0x80 up whether char is signed or
// not.
bool isLegendLetter(char c) { return c > ' ' && c < 0x7F && c != '|' && c != '#'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

class Parser {
public:
    explicit Parser(std::string file) : file_(std::move(file)) {}

    Picture parse() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) fail(0, "cannot be read");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // Files with CRLF line ends leave a '\r' that trim() does not remove, and "glyphs:"
            // would then not match.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
        }

        Picture picture;
        picture.file = file_;
        enum class Section { Start, Named, Glyphs, Attributes, Legend } section = Section::Start;
        int rows = 0;
        std::vector<std::pair<int, std::string>> attributeRows;  // line number, 80 letters
        std::map<char, std::uint8_t> legend;

        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int lineNo = static_cast<int>(i) + 1;
            const std::string& line = lines[i];
            const std::string_view text = trim(line);
            if (text.empty() || text.front() == '#') continue;

            // The untrimmed line is tested, so a picture row must have its bar in the very first
            // column.
            if (line.front() == '|') {
                if (section != Section::Glyphs && section != Section::Attributes)
                    fail(lineNo, "a picture row outside the glyphs: and attributes: sections");
                // Checked before any cell is stored, which keeps the index below inside the
                // picture.
                if (rows == kHeight) fail(lineNo, "more than 25 rows");
                const auto cells = rowCells(line, lineNo);
                const std::string where = "row " + std::to_string(rows + 1) + ", column ";
                std::string letters;
                for (int column = 0; column < kWidth; ++column) {
                    const char32_t c = cells[column];
                    if (section == Section::Glyphs) {
                        auto code = console::unicodeToCp437(c);
                        if (!code)
                            fail(lineNo, where + std::to_string(column + 1) + ": " + hexCodePoint(c) +
                                             " is not a code page 437 glyph");
                        // Messages count from 1, indexes from 0: row 2, column 3 is stored at 1 *
                        // 80 + 2 = 82.
                        picture.characters[rows * kWidth + column] = *code;
                    } else {
                        // The range test must come before the cast, which would cut U+0141 down to
                        // 0x41 and accept it as 'A'.
                        if (c >= 0x80 || !isLegendLetter(static_cast<char>(c)))
                            fail(lineNo, where + std::to_string(column + 1) + ": " + hexCodePoint(c) +
                                             " cannot be an attribute letter");
                        letters.push_back(static_cast<char>(c));
                    }
                }
                if (section == Section::Attributes) attributeRows.emplace_back(lineNo, letters);
                ++rows;
                continue;
            }

            // Any line that is not a picture row must be the one the current section expects next,
            // so sections can be neither skipped nor swapped.
            switch (section) {
                case Section::Start: {
                    if (text.substr(0, 5) != "name:") fail(lineNo, "expected \"name: <constant>\" first");
                    const std::string_view name = trim(text.substr(5));
                    if (!isIdentifier(name)) fail(lineNo, "\"" + std::string(name) + "\" is not a C++ name");
                    picture.name = std::string(name);
                    section = Section::Named;
                    break;
                }
                case Section::Named:
                    if (text != "glyphs:") fail(lineNo, "expected \"glyphs:\" after the name");
                    section = Section::Glyphs;
                    rows = 0;
                    break;
                case Section::Glyphs:
                    // Too few rows show up only when the next header arrives, so the error carries
                    // that header's line; too many are caught at the row itself.
                    requireRows(rows, lineNo, "glyphs");
                    if (text != "attributes:") fail(lineNo, "expected \"attributes:\" after the glyph rows");
                    section = Section::Attributes;
                    // The same counter serves both picture sections.
                    rows = 0;
                    break;
                case Section::Attributes:
                    requireRows(rows, lineNo, "attributes");
                    if (text != "legend:") fail(lineNo, "expected \"legend:\" after the attribute rows");
                    section = Section::Legend;
                    break;
                case Section::Legend: {
                    // "<letter> = <hex><hex>  description"
                    if (text.size() < 5 || !isLegendLetter(text[0]) || trim(text.substr(1, 2)) != "=")
                        fail(lineNo, "expected \"<letter> = <two hex digits>  <description>\"");
                    // For "A = 1F  frame", the two characters after the letter trim to "=", and
                    // the rest trims to "1F  frame", which stores 0x1F under 'A'. "A=1F" is
                    // refused, because those two characters are then "=1".
                    const std::string_view hex = trim(text.substr(3));
                    if (hex.size() < 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                        !std::isxdigit(static_cast<unsigned char>(hex[1])) ||
                        (hex.size() > 2 && hex[2] != ' ' && hex[2] != '\t'))
                        fail(lineNo, "the attribute must be two hex digits");
                    if (legend.count(text[0])) fail(lineNo, std::string("letter '") + text[0] + "' is defined twice");
                    // Both digits were checked above, so stoi cannot throw and the value fits a
                    // byte.
                    legend[text[0]] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(0, 2)), nullptr, 16));
                    break;
                }
            }
        }

        // The end of the file closes a picture section too: a file cut short there is reported by
        // its row count before the general message below.
        if (section == Section::Glyphs) requireRows(rows, 0, "glyphs");
        if (section == Section::Attributes) requireRows(rows, 0, "attributes");
        if (section != Section::Legend) fail(0, "ends before its legend: section");

        // There are exactly 25 rows of 80 letters by now, as the legend section is reached only
        // through requireRows(). Legend letters that no cell uses are accepted.
        for (std::size_t row = 0; row < attributeRows.size(); ++row) {
            const auto& [lineNo, letters] = attributeRows[row];
            for (int column = 0; column < kWidth; ++column) {
                auto found = legend.find(letters[column]);
                if (found == legend.end())
                    fail(lineNo, "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
                                     ": letter '" + letters[column] + "' is not in the legend");
                picture.attributes[row * kWidth + column] = found->second;
            }
        }
        return picture;
    }

private:
    [[noreturn]] void fail(int lineNo, const std::string& message) const {
        throw PictureError{lineNo > 0 ? file_ + ":" + std::to_string(lineNo) : file_, message};
    }

    void requireRows(int rows, int lineNo, const char* section) const {
        if (rows != kHeight)
            fail(lineNo,
                 std::string("the ") + section + " section has " + std::to_string(rows) + " rows instead of 25");
    }

    // "|" + 80 cells + "|" + an optional note. The cells may hold '|' themselves, so the closing
    // bar is the one right after the 80th cell.
    std::vector<char32_t> rowCells(const std::string& line, int lineNo) const {
        // Cells are counted in code points, not bytes: a full block takes three bytes in UTF-8 but
        // fills one cell.
        std::vector<char32_t> points;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t start = at;
            // decodeUtf8 moves the position on, as the loop has no step of its own; start keeps
            // the first byte for the message.
            auto c = console::decodeUtf8(line, at);
            if (!c) fail(lineNo, "byte " + std::to_string(start + 1) + " is not valid UTF-8");
            points.push_back(*c);
        }
        // Index 0 is the opening bar, 1 to 80 are the cells and 81 is the closing bar, so at least
        // 82 points are needed.
        if (points.size() > kWidth + 1 && points[kWidth + 1] == U'|')
            return {points.begin() + 1, points.begin() + 1 + kWidth};
        // From here on the row is wrong, and the last bar only serves the message: found at index
        // 79, it means 78 cells.
        std::size_t bar = points.size() - 1;
        while (bar > 0 && points[bar] != U'|') --bar;
        if (bar == 0) fail(lineNo, "the row has no closing '|'");
        fail(lineNo, "the row has " + std::to_string(bar - 1) + " cells between the bars instead of 80");
    }

    std::string file_;
};

}  // namespace

Picture readPicture(const std::string& file) { return Parser(file).parse(); }

}  // namespace screengen
