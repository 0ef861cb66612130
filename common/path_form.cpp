#include "common/path_form.h"

#include "console/colours.h"
#include "console/console.h"

namespace tallowcap {

bool pathFormOk(const std::string& path) { return path.size() >= 3 && path[2] == '\\'; }

void showPathFormMessage() {
    console::locate(23, 12);
    console::setColor(console::Colour::LightRed, console::Colour::Black);
    console::messageLine("Enter the CORRECT format of the PATH, hit a key to continue.");
    console::waitKey();
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
}

}  // namespace tallowcap
