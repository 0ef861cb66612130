#include "common/any_key_prompt.h"

#include <array>
#include <string_view>

#include "console/console.h"

namespace tallowcap {

void anyKeyPrompt(int row, int textColor) {
    console::locate(row, 23);
    struct Piece {
        int color;  // -1: the caller's text colour
        std::string_view text;
    };
    static constexpr std::array<Piece, 9> kPieces = {{
        {8, " \xFE"}, {1, "\xFE"}, {9, "\xFE"}, {3, "<"}, {-1, "Press any key to continue"},
        {3, ">"}, {9, "\xFE"}, {1, "\xFE"}, {8, "\xFE"},
    }};
    for (const Piece& piece : kPieces) {
        console::setColor(piece.color < 0 ? textColor : piece.color);
        console::printText(piece.text);
    }
    const int rightColumn = console::cursorColumn();
    struct Mark {
        int color;
        std::string_view glyph;
    };
    static constexpr std::array<Mark, 4> kMarks = {{{10, "!"}, {14, "\xAD"}, {10, "!"}, {14, "\xAD"}}};
    for (;;) {
        for (const Mark& mark : kMarks) {
            console::setColor(mark.color);
            console::locate(row, rightColumn);
            console::printText(mark.glyph);
            console::locate(row, 23);
            console::printText(mark.glyph);
            // Paced by a timer; the wait ends early when a key arrives, which the poll then takes.
            console::pauseForKey(kAnimationStepMs);
            if (!console::pollKey().empty()) return;
        }
        if (!console::pollKey().empty()) return;
    }
}

}  // namespace tallowcap
