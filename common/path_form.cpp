#include "common/path_form.h"

#include "common/traps.h"
#include "console/console.h"

namespace tallowcap {

bool pathFormOk(const std::string& path) { return path.size() >= 3 && path[2] == '\\'; }

void showPathFormMessage() {
    console::locate(23, 12);
    console::setColor(12, 0);
    console::printLine("Enter the CORRECT format of the PATH, hit a key to continue.");
    waitForAnyKey();
    console::setColor(7, 0);
    console::clearScreen();
}

}  // namespace tallowcap
