// Draws the screen pictures, console/screens/*.screen, as SVG images of the page the program
// paints: FOLDER/<picture>.svg for each. A picture the program paints at a byte offset other than 0
// is named with it, as completion.screen@482.
//
//   screensvg FOLDER PICTURE.screen[@OFFSET]...          # writes the images
//   screensvg --check FOLDER PICTURE.screen[@OFFSET]...  # writes nothing; names each image in
//                                                        # FOLDER that is missing, differs or has
//                                                        # no picture, and then fails
//
// A fault in a picture stops with "file:line: reason" and writes nothing.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tools/screen_picture.h"
#include "tools/svg_drawing.h"

namespace {

namespace fs = std::filesystem;

struct Argument {
    std::string picture;
    int offset = 0;
};

// "file.screen" or "file.screen@482"; nullopt for an offset that is no number.
std::optional<Argument> parseArgument(std::string_view text) {
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos || text.substr(at).find('/') != std::string_view::npos)
        return Argument{std::string(text)};
    Argument argument{std::string(text.substr(0, at))};
    const std::string_view digits = text.substr(at + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), argument.offset);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return argument;
}

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes beside the target and renames, so a failed run never leaves a half-written file.
bool writeFile(const fs::path& file, const std::string& text) {
    const fs::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << partial.string() << ": error: cannot be written\n";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(partial, file, ec);
    if (ec) {
        std::cerr << file.string() << ": error: " << ec.message() << "\n";
        fs::remove(partial, ec);
        return false;
    }
    return true;
}

// True when FOLDER holds just the images the pictures make now; names each file that is not.
bool check(const fs::path& folder, const std::map<std::string, std::string>& images) {
    bool current = true;
    for (const auto& [name, svg] : images) {
        const auto committed = readFile(folder / name);
        if (committed == svg) continue;
        std::cerr << (folder / name).string() << ": "
                  << (committed ? "differs from what screensvg makes of its picture now\n" : "missing\n");
        current = false;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".svg" && !images.count(entry.path().filename().string())) {
            std::cerr << entry.path().string() << ": no picture makes this image\n";
            current = false;
        }
    }
    if (!current) std::cerr << "Draw them again with: cmake --build <build folder> --target screen_svgs_update\n";
    return current;
}

}  // namespace

int main(int argc, char** argv) {
    const bool checking = argc > 1 && std::string_view(argv[1]) == "--check";
    const int first = checking ? 2 : 1;
    if (argc < first + 2) {
        std::cerr << "usage: screensvg [--check] FOLDER PICTURE.screen[@OFFSET]...\n";
        return 2;
    }
    const fs::path folder = argv[first];
    std::map<std::string, std::string> images;  // file name in FOLDER, image
    for (int i = first + 1; i < argc; ++i) {
        const auto argument = parseArgument(argv[i]);
        try {
            if (!argument) throw std::invalid_argument("the offset after '@' must be a number");
            images[fs::path(argument->picture).stem().string() + ".svg"] =
                screengen::screenSvg(screengen::readPicture(argument->picture), argument->offset);
        } catch (const screengen::PictureError& error) {
            std::cerr << error.where << ": error: " << error.message << "\n";
            return 1;
        } catch (const std::invalid_argument& error) {
            std::cerr << argv[i] << ": error: " << error.what() << "\n";
            return 2;
        }
    }
    if (checking) return check(folder, images) ? 0 : 1;
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& [name, svg] : images)
        if (!writeFile(folder / name, svg)) return 1;
    return 0;
}
