/*
 * Translates between code page 437 bytes, Unicode characters and UTF-8. The two tables are indexed
 * by code in one direction and searched in the other, while printable ASCII maps to itself.
 * decodeUtf8 moves on even over malformed input, so a loop that runs until the position reaches
 * the end of the text always finishes.
 */
#include "console/cp437.h"

#include <array>

namespace console {
namespace {

// Codes 0-31 and 128-255; 32-126 are ASCII and 127 is the house.
constexpr std::array<char32_t, 32> kLow = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

// The entry at index i is code 128 + i, so the order of the entries is the mapping itself.
constexpr std::array<char32_t, 128> kHigh = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

constexpr char32_t kHouse = U'⌂';

}  // namespace

char32_t cp437ToUnicode(std::uint8_t code) {
    if (code < 32) return kLow[code];
    if (code < 127) return code;
    if (code == 127) return kHouse;
    return kHigh[code - 128];
}

std::optional<std::uint8_t> unicodeToCp437(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
    if (character == kHouse) return 127;
    // Starts at 1 because entry 0 is a blank, which the ASCII test above has already returned as
    // 32.
    for (std::size_t i = 1; i < kLow.size(); ++i)
        if (kLow[i] == character) return static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == character) return static_cast<std::uint8_t>(128 + i);
    return std::nullopt;
}

// The lead byte tells the length and each later byte carries six bits. The heart, U+2665, takes
// three bytes: E2 99 A5.
void appendUtf8(std::string& out, char32_t c) {
    auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& position) {
    const std::size_t start = position;
    // At the end of the text the position stays put, so a caller has to compare it with the size
    // to tell this from a malformed byte.
    if (start >= text.size()) return std::nullopt;
    ++position;  // a malformed sequence costs one byte
    const auto lead = static_cast<unsigned char>(text[start]);
    if (lead < 0x80) return lead;

    int length;
    char32_t value;
    char32_t smallest;
    // The lead byte's high bits give the length; smallest is the lowest value that needs that
    // length. C0 80 decodes to 0, below 0x80, and is refused as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (start + length > text.size()) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[start + i]);
        // The position is still just one past the lead byte, so the byte that broke the sequence
        // is decoded afresh by the next call.
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    // Only a complete, valid sequence is skipped as a whole.
    position = start + length;
    return value;
}

std::string cp437ToUtf8(std::string_view bytes) {
    std::string out;
    // A lower bound only: glyphs outside ASCII take two or three bytes each.
    out.reserve(bytes.size());
    for (char byte : bytes) appendUtf8(out, cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    return out;
}

}  // namespace console
