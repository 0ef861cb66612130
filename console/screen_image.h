#pragma once
// A stored 80x25 text picture: three little-endian header words (width, height, byte count)
// directly in front of the character/attribute pairs.
#include <cstdint>

namespace console {

struct ScreenImage {
    const std::uint8_t* bytes;  // header words first, then the cells

    const std::uint8_t* cells() const { return bytes + 6; }
    std::uint16_t width() const { return word(0); }
    std::uint16_t height() const { return word(2); }
    std::uint16_t byteCount() const { return word(4); }

private:
    std::uint16_t word(int at) const { return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
};

// Copies the image into the text page at a byte offset (160 bytes a row); cells past the end of the
// page are dropped. In an unsupported video mode writes "Unsupported Video Mode" to standard output.
void paintScreen(const ScreenImage& image, std::uint16_t startOffset);

}  // namespace console
