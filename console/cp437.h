#pragma once
// Code page 437, the PC's character set, and its Unicode glyphs. Codes 1-31 and 127 map to the
// pictures the PC draws for them (☺ ☻ ♥ ... ⌂), not to control characters, and code 0 is a blank.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

char32_t cp437ToUnicode(std::uint8_t code);

// The code whose glyph is this character; code 0 is never returned (a blank is 32).
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& out, char32_t character);

// Decodes one UTF-8 sequence starting at `position` and moves `position` past it. A malformed
// sequence (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short) gives
// nullopt and moves `position` one byte on, so a caller can report it and carry on.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& position);

// Each byte of a code page 437 text as its UTF-8 glyph.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace console
