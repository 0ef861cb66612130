#include "tools/svg_drawing.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "console/cp437.h"

namespace screengen {
namespace {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;
constexpr int kBaseline = 14;  // from the top of a cell; the rest is below the line
constexpr int kFontSize = 15;  // DejaVu Sans Mono's glyphs are then 9 x 17.5: box lines join up
// Monospaced fonts with the box-drawing and block glyphs, as Linux, macOS and Windows have them.
constexpr const char* kFonts = "'DejaVu Sans Mono', Menlo, Consolas, 'Liberation Mono', monospace";
constexpr std::uint8_t kClearedAttribute = 0x07;  // what a screen clears to before it paints a picture

// The sixteen PC text colours as the VGA shows them, by their PC numbers (1 is blue, 4 is red).
constexpr std::array<const char*, 16> kPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

struct Page {
    std::array<std::uint8_t, kWidth * kHeight> characters{};
    std::array<std::uint8_t, kWidth * kHeight> attributes{};
};

Page pageAsPainted(const Picture& picture, int startOffset) {
    if (startOffset < 0 || startOffset % 2 != 0)
        throw std::invalid_argument("the start offset must be an even number of bytes");
    Page page;
    page.characters.fill(' ');
    page.attributes.fill(kClearedAttribute);
    for (int from = 0, to = startOffset / 2; from < kWidth * kHeight && to < kWidth * kHeight; ++from, ++to) {
        page.characters[to] = picture.characters[from];
        page.attributes[to] = picture.attributes[from];
    }
    return page;
}

int foreground(std::uint8_t attribute) { return attribute & 0x0F; }
int background(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }  // bit 7 blinks

// NUL, the blank and the PC's no-break blank (255) draw nothing, whatever their colour.
bool drawsNoGlyph(std::uint8_t code) { return code == 0 || code == ' ' || code == 255; }

void appendEscaped(std::string& out, std::uint8_t code) {
    switch (code) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            console::appendUtf8(out, drawsNoGlyph(code) ? U' ' : console::cp437ToUnicode(code));
    }
}

// One rectangle for each run of cells with the same background.
void drawBackgrounds(std::ostringstream& out, const Page& page, int row) {
    const int first = row * kWidth;
    auto colour = [&](int column) { return background(page.attributes[first + column]); };
    for (int start = 0; start < kWidth;) {
        int end = start + 1;
        while (end < kWidth && colour(end) == colour(start)) ++end;
        out << "<rect x=\"" << start * kCellWidth << "\" y=\"" << row * kCellHeight << "\" width=\""
            << (end - start) * kCellWidth << "\" height=\"" << kCellHeight << "\" fill=\"" << kPalette[colour(start)]
            << "\"/>\n";
        start = end;
    }
}

// One text for each run of glyphs in the same colour; blanks between them join the run, since their
// colour does not show. textLength keeps every glyph in its cell whatever the font's own width.
void drawGlyphs(std::ostringstream& out, const Page& page, int row) {
    const int first = row * kWidth;
    auto glyphless = [&](int column) { return drawsNoGlyph(page.characters[first + column]); };
    auto colour = [&](int column) { return foreground(page.attributes[first + column]); };
    for (int start = 0; start < kWidth;) {
        if (glyphless(start)) {
            ++start;
            continue;
        }
        auto joins = [&](int column) { return glyphless(column) || colour(column) == colour(start); };
        int last = start;
        for (int column = start + 1; column < kWidth && joins(column); ++column)
            if (!glyphless(column)) last = column;
        std::string text;
        for (int column = start; column <= last; ++column) appendEscaped(text, page.characters[first + column]);
        out << "<text x=\"" << start * kCellWidth << "\" y=\"" << row * kCellHeight + kBaseline << "\" textLength=\""
            << (last - start + 1) * kCellWidth << "\" fill=\"" << kPalette[colour(start)] << "\">" << text
            << "</text>\n";
        start = last + 1;
    }
}

}  // namespace

std::string screenSvg(const Picture& picture, int startOffset) {
    const Page page = pageAsPainted(picture, startOffset);
    const int width = kWidth * kCellWidth, height = kHeight * kCellHeight;
    const std::string source = std::filesystem::path(picture.file).filename().string();
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\"\n"
        << "     font-family=\"" << kFonts << "\" font-size=\"" << kFontSize << "\"\n"
        << "     xml:space=\"preserve\" style=\"white-space: pre\">\n"
        << "<title>Tallowcap: " << source << "</title>\n"
        << "<!-- Drawn by tools/screensvg from console/screens/" << source
        << "; made again by the build, not edited. -->\n";
    for (int row = 0; row < kHeight; ++row) {
        out << "<!-- row " << row + 1 << " -->\n";
        drawBackgrounds(out, page, row);
        drawGlyphs(out, page, row);
    }
    out << "</svg>\n";
    return out.str();
}

}  // namespace screengen
