#include "common/any_key_prompt.h"

#include <array>
#include <string_view>

#include "console/colours.h"
#include "console/console.h"

namespace tallowcap {

void anyKeyPrompt(int row, int textColor) {
    console::locate(row, 23);
    struct Piece {
        int color;  // -1: the caller's text colour
        std::string_view text;
    };
    static constexpr std::array<Piece, 9> kPieces = {{
        {console::DarkGrey, " \xFE"}, {console::Blue, "\xFE"}, {console::LightBlue, "\xFE"},
        {console::Cyan, "<"},         {-1, "Press any key to continue"},
        {console::Cyan, ">"},         {console::LightBlue, "\xFE"}, {console::Blue, "\xFE"}, {console::DarkGrey, "\xFE"},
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
    static constexpr std::array<Mark, 4> kMarks = {
        {{console::LightGreen, "!"}, {console::Yellow, "\xAD"}, {console::LightGreen, "!"}, {console::Yellow, "\xAD"}}};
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
