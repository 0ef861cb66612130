#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "console/console.h"
#include "console/screen_image.h"
#include "platform/write_fully.h"

namespace console {
namespace {

constexpr int kRowStride = 160;  // bytes per text-page row, whatever the image's width

// Straight to standard output, as DOS's string service would, not through the console model.
void writeToStandardOutput(std::string_view text) { dos::writeFully(STDOUT_FILENO, text); }

}  // namespace

void paintScreen(const ScreenImage& image, std::uint16_t startOffset) {
    // Modes 2 and 3 paint the colour page and 7 the monochrome one; here both are the one grid,
    // and there is no display status register to wait on.
    const int mode = videoMode();
    if (mode != 2 && mode != 3 && mode != 7) {
        writeToStandardOutput("Unsupported Video Mode\r\n");
        return;
    }
    if (image.byteCount() == 0) return;

    // The header is trusted: width x height cells are stored, whatever the byte count says.
    const std::uint8_t* cell = image.cells();
    int rowStart = startOffset;
    for (int row = 0; row < image.height(); ++row, rowStart += kRowStride) {
        int position = rowStart;
        for (int column = 0; column < image.width(); ++column, cell += 2, position += 2)
            storeCell(position, cell[0], cell[1]);  // drops what falls past the page
    }
}

}  // namespace console
