// Turns the screen pictures of console/screens/*.screen into the C++ constants of
// console/screens/screens.h. Usage: screengen OUTPUT.cpp PICTURE.screen...
// The picture format is described in console/screens/README.md. Any fault in a picture stops
// the build with "file:line: reason" and writes nothing.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"

namespace {

// These limits are repeated as plain text in the messages ("25 rows", "instead of 80") and in the
// comment written above each generated array, so a change here has to be made there as well.
constexpr int kWidth = 80;
constexpr int kHeight = 25;
// Two bytes a cell, character and attribute: 80 * 25 * 2 = 4000.
constexpr int kByteCount = kWidth * kHeight * 2;

// Thrown by value from the parser and from main, and caught only in main, which prints it as
// "where: error: message" and exits with 1.
struct PictureError {
    std::string where;
    std::string message;
};

struct Picture {
    std::string file;
    // Goes into the generated source unchanged as the name of a constant, which is why the parser
    // accepts only identifier characters.
    std::string name;
    std::array<std::uint8_t, kWidth * kHeight> characters{};
    // Stays all zero until the end of parsing, because the legend that gives the letters their
    // values comes last in the file.
    std::array<std::uint8_t, kWidth * kHeight> attributes{};
};

// Pads to at least four digits and lets longer values grow: 0x41 gives U+0041, 0x1F600 gives
// U+1F600. The longest result, eight digits, still fits the buffer.
std::string hexCodePoint(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

bool isIdentifier(std::string_view text) {
    // The cast matters here and below: the cctype functions are undefined for negative values,
    // which a plain char can hold for bytes above 0x7F.
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Printable ASCII without the blank. '|' and '#' are left out because a legend line starting with
// them would be taken for a picture row or a comment.
bool isLegendLetter(char c) { return c > ' ' && c < 0x7F && c != '|' && c != '#'; }

// The result is a view into the caller's characters, so it must not outlive them. In parse the
// views point into the lines vector, which stays unchanged while they are used.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Holds only the path; all parsing state is local to parse, and the helpers use the path to build
// error positions.
class Parser {
public:
    explicit Parser(std::string file) : file_(std::move(file)) {}

    // Walks the lines once as a state machine, name, glyphs, attributes, legend, storing glyph
    // codes at once but keeping attribute letters aside. A second pass turns those letters into
    // attribute bytes. Any fault leaves through fail, so a returned picture is always complete.
    Picture parse() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) fail(0, "cannot be read");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // The file is opened in binary, so a CRLF line keeps its '\r' on every platform. It
            // has to go here because trim removes only blanks and tabs, and "glyphs:\r" would not
            // match.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
        }

        Picture picture;
        picture.file = file_;
        // The sections can only advance one step at a time in this order, so a missing, repeated
        // or misplaced heading fails at the line where it shows up.
        enum class Section { Start, Named, Glyphs, Attributes, Legend } section = Section::Start;
        // Counts the rows of the current section only; it is set back to 0 on entering glyphs and
        // again on entering attributes.
        int rows = 0;
        std::vector<std::pair<int, std::string>> attributeRows;  // line number, 80 letters
        std::map<char, std::uint8_t> legend;

        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int lineNo = static_cast<int>(i) + 1;
            const std::string& line = lines[i];
            const std::string_view text = trim(line);
            // Skips blank lines and comments in every section, even between picture rows, without
            // counting them as rows. It also guarantees that line is not empty for the front()
            // below.
            if (text.empty() || text.front() == '#') continue;

            // Tests the untrimmed line, so the bar must be in the first column; an indented one
            // falls through to the section headings and fails there.
            if (line.front() == '|') {
                if (section != Section::Glyphs && section != Section::Attributes)
                    fail(lineNo, "a picture row outside the glyphs: and attributes: sections");
                // Must come before the cells are stored: with rows at most 24 the last index is 24
                // * 80 + 79 = 1999, the end of the array.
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
                        picture.characters[rows * kWidth + column] = *code;
                    } else {
                        // The range test must precede the cast, since narrowing could turn a wide
                        // character into a plausible letter: U+0141 would become 0x41, 'A'.
                        if (c >= 0x80 || !isLegendLetter(static_cast<char>(c)))
                            fail(lineNo, where + std::to_string(column + 1) + ": " + hexCodePoint(c) +
                                             " cannot be an attribute letter");
                        letters.push_back(static_cast<char>(c));
                    }
                }
                // Keeps the line number with the letters, so a letter missing from the legend can
                // still be reported at its own row.
                if (section == Section::Attributes) attributeRows.emplace_back(lineNo, letters);
                ++rows;
                continue;
            }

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
                // Checks the count before the heading, so a short section is reported as such even
                // when the next line is also wrong.
                requireRows(rows, lineNo, "glyphs");
                if (text != "attributes:") fail(lineNo, "expected \"attributes:\" after the glyph rows");
                section = Section::Attributes;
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
                // The '=' check covers the two characters after the letter, so the value starts at
                // index 3 at the earliest. For "a = 1F  text" that leaves " 1F  text", trimmed to
                // "1F  text".
                const std::string_view hex = trim(text.substr(3));
                if (hex.size() < 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                    !std::isxdigit(static_cast<unsigned char>(hex[1])) ||
                    (hex.size() > 2 && hex[2] != ' ' && hex[2] != '\t'))
                    fail(lineNo, "the attribute must be two hex digits");
                if (legend.count(text[0])) fail(lineNo, std::string("letter '") + text[0] + "' is defined twice");
                // Both characters were checked as hex digits above, so stoi cannot throw and the
                // value fits a byte: "1F" gives 31, "FF" gives 255.
                legend[text[0]] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(0, 2)), nullptr, 16));
                break;
            }
            }
        }

        if (section == Section::Glyphs) requireRows(rows, 0, "glyphs");
        if (section == Section::Attributes) requireRows(rows, 0, "attributes");
        if (section != Section::Legend) fail(0, "ends before its legend: section");

        for (std::size_t row = 0; row < attributeRows.size(); ++row) {
            const auto& [lineNo, letters] = attributeRows[row];
            for (int column = 0; column < kWidth; ++column) {
                // Uses find, not operator[], which would quietly add an unknown letter with
                // attribute 0.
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
            fail(lineNo, std::string("the ") + section + " section has " + std::to_string(rows) +
                             " rows instead of 25");
    }

    // "|" + 80 cells + "|" + an optional note. The cells may hold '|' themselves, so the closing
    // bar is the one right after the 80th cell.
    std::vector<char32_t> rowCells(const std::string& line, int lineNo) const {
        // Collects code points, not bytes, so one box-drawing character of three UTF-8 bytes
        // counts as one cell. The caller has already seen the opening bar, so points[0] is '|' and
        // the vector is never empty.
        std::vector<char32_t> points;
        for (std::size_t at = 0; at < line.size();) {
            // The loop has no step of its own and relies on decodeUtf8 to move at forward, so the
            // start is saved for the message.
            const std::size_t start = at;
            auto c = console::decodeUtf8(line, at);
            if (!c) fail(lineNo, "byte " + std::to_string(start + 1) + " is not valid UTF-8");
            points.push_back(*c);
        }
        // Index 0 is the opening bar and 1 to 80 are the cells, so the closing bar must be at 81.
        // Whatever follows it is ignored.
        if (points.size() > kWidth + 1 && points[kWidth + 1] == U'|')
            return {points.begin() + 1, points.begin() + 1 + kWidth};
        // Only reached for a faulty row: looks back for the last bar to tell how many cells there
        // are. "|abc|" has it at index 4, hence 3 cells.
        std::size_t bar = points.size() - 1;
        while (bar > 0 && points[bar] != U'|') --bar;
        if (bar == 0) fail(lineNo, "the row has no closing '|'");
        fail(lineNo, "the row has " + std::to_string(bar - 1) + " cells between the bars instead of 80");
    }

    std::string file_;
};

// Gives the byte array a name beside its screen: "completion" becomes "kCompletion". The name must
// not be empty, as index 1 is its first letter; isIdentifier has made sure of that.
std::string constantName(const std::string& name) {
    std::string result = "k" + name;
    result[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[1])));
    return result;
}

void emitBytes(std::ostringstream& out, const std::uint8_t* bytes, int count) {
    char buffer[8];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "0x%02X,", bytes[i]);
        out << (i % 16 == 0 ? "    " : " ") << buffer;
        // Ends a line after 16 bytes and also after the last one, so the 6-byte header takes a
        // single line and the 160 bytes of a screen row take ten.
        if (i % 16 == 15 || i == count - 1) out << '\n';
    }
}

// Writes all byte arrays first, in an unnamed namespace, then the ScreenImage constants that refer
// to them. Pictures keep the order of the command line, so the same arguments give the same text.
std::string generate(const std::vector<Picture>& pictures) {
    std::ostringstream out;
    out << "// Generated by tools/screengen from the pictures in console/screens/; edit those instead.\n"
           "#include <cstdint>\n\n"
           "#include \"console/screens/screens.h\"\n\n"
           "namespace console::screens {\n"
           "namespace {\n";
    for (const Picture& picture : pictures) {
        // Three 16-bit numbers, low byte first: 80 is 50 00, 25 is 19 00 and 4000 (0x0FA0) is A0
        // 0F.
        const std::uint8_t header[6] = {kWidth & 0xFF, kWidth >> 8, kHeight & 0xFF, kHeight >> 8,
                                        kByteCount & 0xFF, kByteCount >> 8};
        out << "\n// " << std::filesystem::path(picture.file).filename().string() << "\n"
            << "constexpr std::uint8_t " << constantName(picture.name) << "[" << 6 + kByteCount << "] = {\n"
            << "    // width 80, height 25, byte count 4000\n";
        emitBytes(out, header, 6);
        for (int row = 0; row < kHeight; ++row) {
            std::uint8_t cells[kWidth * 2];
            for (int column = 0; column < kWidth; ++column) {
                // Interleaves the two arrays of the picture: character at the even byte, its
                // attribute right after it.
                cells[column * 2] = picture.characters[row * kWidth + column];
                cells[column * 2 + 1] = picture.attributes[row * kWidth + column];
            }
            out << "    // row " << row + 1 << "\n";
            emitBytes(out, cells, kWidth * 2);
        }
        out << "};\n";
    }
    out << "\n}  // namespace\n\n";
    // A const at namespace scope is local to its file unless declared extern before, so the
    // generated include of screens.h must come ahead of these definitions.
    for (const Picture& picture : pictures)
        out << "const ScreenImage " << picture.name << "{" << constantName(picture.name) << "};\n";
    out << "\n}  // namespace console::screens\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: screengen OUTPUT.cpp PICTURE.screen...\n";
        return 2;
    }
    std::vector<Picture> pictures;
    std::set<std::string> names;
    try {
        for (int i = 2; i < argc; ++i) {
            // Every picture is parsed before the output is touched, so a fault in the last one
            // still leaves the previous output as it was.
            pictures.push_back(Parser(argv[i]).parse());
            // insert reports false for a name already in the set; two pictures with one name would
            // define the same constant twice.
            if (!names.insert(pictures.back().name).second)
                throw PictureError{argv[i], "the name " + pictures.back().name + " is used by another picture"};
        }
    } catch (const PictureError& error) {
        std::cerr << error.where << ": error: " << error.message << "\n";
        return 1;
    }

    // Write beside the target and rename, so a failed run never leaves a half-written file.
    const std::filesystem::path output = argv[1];
    const std::filesystem::path partial = output.string() + ".partial";
    {
        // The inner block closes the stream before the rename, which Windows can refuse for an
        // open file.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << generate(pictures);
        // Stream errors persist, so this one test also catches a failed open or an earlier failed
        // write.
        if (!out.flush()) {
            std::cerr << partial.string() << ": error: cannot be written\n";
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, output, ec);
    if (ec) {
        std::cerr << output.string() << ": error: " << ec.message() << "\n";
        // Reuses ec, so the reason for the failed rename has to be printed first.
        std::filesystem::remove(partial, ec);
        return 1;
    }
    return 0;
}
