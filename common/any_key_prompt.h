#pragma once
// The animated "Press any key to continue" line of the credits and the completion screen.
#include "console/colours.h"

namespace tallowcap {

// Draws the prompt at `row` from column 23 in the text colour given, on the console's current
// background, and animates its marks until a key is taken (and dropped).
void anyKeyPrompt(int row, console::Colour textColour);
// Milliseconds between two changes of the prompt's marks.
constexpr int kAnimationStepMs = 180;

}  // namespace tallowcap
