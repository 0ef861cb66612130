// screensvg's drawing of a screen picture: the 80x25 page in cells of 9 x 18, each run of one
// background a rectangle, each run of one foreground a text of its code page 437 glyphs.
#include "tools/svg_drawing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace screengen {
namespace {

// Gives every cell the same character and attribute, an even ground on which put() then changes
// single cells. The file has directories in its path so that the title test can tell whether they
// reach the drawing.
Picture filled(std::uint8_t character, std::uint8_t attribute) {
    Picture picture;
    picture.file = "/anywhere/in/a/clone/main_menu.screen";
    picture.name = "mainMenu";
    picture.characters.fill(character);
    picture.attributes.fill(attribute);
    return picture;
}

// Rows and columns count from 1: row 2, column 3 is index 1 * 80 + 2 = 82. Nothing checks the
// range, so rows must be 1 to 25 and columns 1 to 80.
void put(Picture& picture, int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const int at = (row - 1) * 80 + (column - 1);
    picture.characters[at] = character;
    picture.attributes[at] = attribute;
}

bool holds(const std::string& svg, const std::string& part) { return svg.find(part) != std::string::npos; }

// Counts matches that do not overlap. The search moves on by the length of the part, so an empty
// part would loop for ever.
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(ScreenSvg, IsA720By450PageTitledWithThePictureFileAloneSoEveryCloneDrawsTheSameBytes) {
    const std::string svg = screenSvg(filled(' ', 0x07));
    EXPECT_TRUE(holds(svg, "width=\"720\" height=\"450\" viewBox=\"0 0 720 450\"")) << svg;
    EXPECT_TRUE(holds(svg, "<title>Tallowcap: main_menu.screen</title>")) << svg;
    EXPECT_EQ(svg.find("/anywhere"), std::string::npos) << svg;
}

// The low four bits of an attribute are the foreground, the three above them the background: 0x14
// is 4 on 1. In ANSI order, where 1 is red and 4 is blue, the two colours would come out swapped.
TEST(ScreenSvg, ColoursGoByPcNumberOneBlueFourRed) {
    Picture picture = filled(' ', 0x00);
    put(picture, 1, 1, 'A', 0x14);  // red on blue
    const std::string svg = screenSvg(picture);
    // The other 79 cells of the row share one background and so make one rectangle of 79 * 9 =
    // 711. Being blank, they add no text.
    EXPECT_TRUE(holds(svg,
                      "<rect x=\"0\" y=\"0\" width=\"9\" height=\"18\" fill=\"#0000AA\"/>\n"
                      "<rect x=\"9\" y=\"0\" width=\"711\" height=\"18\" fill=\"#000000\"/>\n"
                      "<text x=\"0\" y=\"14\" textLength=\"9\" fill=\"#AA0000\">A</text>\n"))
        << svg;
}

TEST(ScreenSvg, EachOfTheSixteenColoursHasItsVgaShade) {
    const char* const shades[] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                  "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                  "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
    Picture picture = filled(' ', 0x00);
    // Neighbours differ in foreground, so each x is a run of its own, one cell wide. Colour 0 is
    // black on black and must still be written.
    for (int colour = 0; colour < 16; ++colour) put(picture, 1, 1 + colour, 'x', static_cast<std::uint8_t>(colour));
    const std::string svg = screenSvg(picture);
    for (int colour = 0; colour < 16; ++colour) {
        const std::string text = "<text x=\"" + std::to_string(9 * colour) + "\" y=\"14\" textLength=\"9\" fill=\"" +
                                 shades[colour] + "\">x</text>";
        EXPECT_TRUE(holds(svg, text)) << "colour " << colour << "\n" << svg;
    }
}

TEST(ScreenSvg, ABlinkingCellShowsItsPlainColours) {
    Picture picture = filled(' ', 0x00);
    // Bit 7 is the blink, leaving background 3 and foreground 15. Read as a bright background, the
    // cell would be colour 11, #55FFFF.
    put(picture, 2, 3, 'W', 0xBF);  // blinking bright white on cyan
    const std::string svg = screenSvg(picture);
    EXPECT_TRUE(holds(svg, "<rect x=\"18\" y=\"18\" width=\"9\" height=\"18\" fill=\"#00AAAA\"/>")) << svg;
    EXPECT_TRUE(holds(svg, "<text x=\"18\" y=\"32\" textLength=\"9\" fill=\"#FFFFFF\">W</text>")) << svg;
}

TEST(ScreenSvg, GlyphsAreTheirCodePage437CharactersWithXmlSpecialsEscaped) {
    Picture picture = filled(' ', 0x1F);
    const std::uint8_t codes[] = {177, 205, 201, 172, 254, '&', '<', '>'};
    for (int i = 0; i < 8; ++i) put(picture, 1, 1 + i, codes[i], 0x1F);
    const std::string svg = screenSvg(picture);
    // The length counts cells, 8 * 9 = 72, not the bytes of the UTF-8 or of the escapes.
    EXPECT_TRUE(holds(svg, "<text x=\"0\" y=\"14\" textLength=\"72\" fill=\"#FFFFFF\">▒═╔¼■&amp;&lt;&gt;</text>"))
        << svg;
}

TEST(ScreenSvg, BlanksOfAnyColourJoinARunButNeitherStartNorEndOne) {
    Picture picture = filled(' ', 0x07);
    put(picture, 1, 3, 'a', 0x07);
    put(picture, 1, 4, ' ', 0x4E);
    put(picture, 1, 5, 0, 0x07);
    put(picture, 1, 6, 255, 0x07);
    put(picture, 1, 7, 'b', 0x07);
    put(picture, 1, 8, 'c', 0x0E);
    const std::string svg = screenSvg(picture);
    // From a in column 3 to b in column 7 is five cells, 45 wide. Codes 0, 32 and 255 all count as
    // blanks, and the yellow foreground of the one in column 4 does not break the run, though its
    // red background is still drawn.
    EXPECT_TRUE(holds(svg,
                      "<text x=\"18\" y=\"14\" textLength=\"45\" fill=\"#AAAAAA\">a   b</text>\n"
                      "<text x=\"63\" y=\"14\" textLength=\"9\" fill=\"#FFFF55\">c</text>\n"))
        << svg;
    EXPECT_EQ(occurrences(svg, "<text "), 2) << svg;
    EXPECT_TRUE(holds(svg, "<rect x=\"27\" y=\"0\" width=\"9\" height=\"18\" fill=\"#AA0000\"/>")) << svg;
}

TEST(ScreenSvg, AtOffset482ThePictureStartsAtRow4Column2OnALightGreyOnBlackPage) {
    // The offset is in bytes, two to a cell: 482 / 2 = 241 cells, which is three rows of 80 and
    // one cell more.
    const std::string svg = screenSvg(filled('X', 0x1E), 482);
    for (int top : {0, 18, 36})
        EXPECT_TRUE(holds(
            svg, "<rect x=\"0\" y=\"" + std::to_string(top) + "\" width=\"720\" height=\"18\" fill=\"#000000\"/>"))
            << svg;
    EXPECT_TRUE(holds(svg,
                      "<rect x=\"0\" y=\"54\" width=\"9\" height=\"18\" fill=\"#000000\"/>\n"
                      "<rect x=\"9\" y=\"54\" width=\"711\" height=\"18\" fill=\"#0000AA\"/>\n"
                      "<text x=\"9\" y=\"68\" textLength=\"711\" fill=\"#FFFF55\">"))
        << svg;
    EXPECT_TRUE(holds(svg, "<rect x=\"0\" y=\"432\" width=\"720\" height=\"18\" fill=\"#0000AA\"/>")) << svg;
    // The last 241 cells of the picture fall beyond the page.
    EXPECT_EQ(occurrences(svg, "X"), 2000 - 241);
}

TEST(ScreenSvg, AnOddOffsetWouldSplitACellAndIsRefused) {
    EXPECT_THROW(screenSvg(filled(' ', 0x07), 481), std::invalid_argument);
}

}  // namespace
}  // namespace screengen
