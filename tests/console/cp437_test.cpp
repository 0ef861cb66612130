/*
 * Checks the conversions between code page bytes, Unicode characters and UTF-8 text in both
 * directions. A table of samples pins single glyphs, and loops over the whole code page show that
 * codes do not collide and survive the way back. Code 0 is the exception, as it shares the blank
 * with code 32. decodeUtf8 moves the position it is given, so repeated calls walk through a text.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace console {
namespace {

TEST(Cp437, GlyphsThePcDraws) {
    const struct {
        int code;
        char32_t glyph;
    } cases[] = {
        {0, U' '},   {1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {31, U'▼'},  {32, U' '},       {65, U'A'},  {126, U'~'},
        {127, U'⌂'}, {128, U'Ç'}, {171, U'½'}, {172, U'¼'}, {173, U'¡'}, {177, U'▒'},      {179, U'│'}, {186, U'║'},
        {196, U'─'}, {205, U'═'}, {218, U'┌'}, {225, U'ß'}, {254, U'■'}, {255, U'\u00A0'},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
}

TEST(Cp437, EveryCodeOtherThanZeroHasItsOwnGlyphAndComesBack) {
    std::set<char32_t> seen;
    // Starts at 1 because code 0 would put the space into the set and make code 32 look like a
    // repeat.
    for (int code = 1; code < 256; ++code) {
        const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
        EXPECT_EQ(unicodeToCp437(glyph), code);
    }
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(0)), 32);  // a blank reads back as a space
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoCode) {
    // Control characters have no code although their numbers do: 127 draws a house, but U+007F
    // does not turn into 127.
    for (char32_t c : {U'\0', U'\n', U'\x7F', U'€', U'✓', U'\U0001F600'})
        EXPECT_FALSE(unicodeToCp437(c)) << static_cast<unsigned>(c);
}

TEST(Cp437, Utf8RoundTripsEveryGlyph) {
    std::string bytes;
    for (int code = 0; code < 256; ++code) bytes.push_back(static_cast<char>(code));
    const std::string text = cp437ToUtf8(bytes);
    std::size_t position = 0;
    for (int code = 0; code < 256; ++code) {
        auto decoded = decodeUtf8(text, position);
        ASSERT_TRUE(decoded) << code;
        EXPECT_EQ(*decoded, cp437ToUnicode(static_cast<std::uint8_t>(code)));
    }
    EXPECT_EQ(position, text.size());

    // The code page's glyphs need at most three bytes each, so the four-byte form is tested
    // separately.
    std::string four;
    appendUtf8(four, U'\U0001F600');
    EXPECT_EQ(four, "\xF0\x9F\x98\x80");
}

TEST(Cp437, MalformedUtf8IsRefusedOneByteAtATime) {
    // In order: a stray continuation byte, an overlong "/", a cut-off sequence, a surrogate, a
    // value above U+10FFFF, a byte UTF-8 never uses, and a lead byte followed by letters. Moving
    // on by just one byte keeps those two letters readable.
    for (std::string_view bad :
         {"\x80", "\xC0\xAF", "\xE2\x94", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\xE2\x41\x41"}) {
        std::size_t position = 0;
        EXPECT_FALSE(decodeUtf8(bad, position)) << testing::PrintToString(std::string(bad));
        EXPECT_EQ(position, 1u);
    }
    std::size_t end = 0;
    EXPECT_FALSE(decodeUtf8("", end));
}

}  // namespace
}  // namespace console
