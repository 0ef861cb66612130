#pragma once
// The reader of the screen pictures, console/screens/*.screen (the format is described in that
// folder's README.md). screengen turns what it reads into the stored screens; the screen tests read
// the same pictures to compare them with what the painter shows.
#include <array>
#include <cstdint>
#include <string>

namespace screengen {

constexpr int kWidth = 80;
constexpr int kHeight = 25;

struct Picture {
    std::string file;
    std::string name;                                         // the constant of screens.h
    std::array<std::uint8_t, kWidth * kHeight> characters{};  // code page 437, row by row
    std::array<std::uint8_t, kWidth * kHeight> attributes{};
};

// A fault in a picture: where ("file:line", or the file alone) and what is wrong.
struct PictureError {
    std::string where;
    std::string message;
};

// Reads one picture file; throws PictureError.
Picture readPicture(const std::string& file);

}  // namespace screengen
