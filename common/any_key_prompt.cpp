/*
 * Draws a row of coloured pieces, then keeps repainting one glyph at both ends of it until a key
 * is taken. The right end is read from the cursor once the row is drawn, so the animation follows
 * the pieces' lengths.
 */
#include "common/any_key_prompt.h"

#include <array>
#include <optional>
#include <string_view>

#include "console/console.h"

namespace tallowcap {

using console::Colour;

void anyKeyPrompt(int row, Colour textColour) {
    console::locate(row, 23);
    struct Piece {
        std::optional<Colour> colour;  // none: the caller's text colour
        std::string_view text;
    };
    // The leading blank holds column 23 free for the left mark, which the loop prints over it.
    static constexpr std::array<Piece, 9> kPieces = {{
        {Colour::DarkGrey, " \xFE"},
        {Colour::Blue, "\xFE"},
        {Colour::LightBlue, "\xFE"},
        {Colour::Cyan, "<"},
        {std::nullopt, "Press any key to continue"},
        {Colour::Cyan, ">"},
        {Colour::LightBlue, "\xFE"},
        {Colour::Blue, "\xFE"},
        {Colour::DarkGrey, "\xFE"},
    }};
    for (const Piece& piece : kPieces) {
        console::setColor(piece.colour.value_or(textColour));
        console::printText(piece.text);
    }
    // Must be read before the loop moves the cursor. The pieces fill 34 cells, columns 23 to 56,
    // so the right mark stands at 57.
    const int rightColumn = console::cursorColumn();
    struct Mark {
        Colour colour;
        std::string_view glyph;
    };
    static constexpr std::array<Mark, 4> kMarks = {
        {{Colour::LightGreen, "!"}, {Colour::Yellow, "\xAD"}, {Colour::LightGreen, "!"}, {Colour::Yellow, "\xAD"}}};
    for (;;) {
        for (const Mark& mark : kMarks) {
            console::setColor(mark.colour);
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
