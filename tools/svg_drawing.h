#pragma once
// Draws a screen picture (console/screens/*.screen) as an SVG image of the 80x25 text page the
// program paints, for the pictures in docs/screens/. The image is text too, so a changed screen
// shows as a readable difference. The program screensvg (tools/screensvg.cpp) writes and checks
// those pictures with it; the screen tests draw with it too.
#include <string>

#include "tools/screen_picture.h"

namespace screengen {

// The page as the painter leaves it: cleared to blanks in light grey on black, then the picture's
// cells copied in from byte offset `startOffset` (two bytes a cell), those past the page dropped.
// Cells are 9 x 18 units; blink is drawn as its plain colours. The offset must be even.
std::string screenSvg(const Picture& picture, int startOffset = 0);

}  // namespace screengen
