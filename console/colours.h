#pragma once
// The sixteen PC text colours by name, as setColor and the attribute byte number them: foreground
// 0-15 (16-31 the same blinking), background 0-7. Blue is 1 and red 4, as on the PC (not as ANSI).
namespace console {

enum class Colour : int {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    White = 7,  // the light grey of DOS's own text
    DarkGrey = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    BrightWhite = 15,
};

}  // namespace console
