// The main menu: the root directory line and one key for backup, restore, path or exit.
#include "common/ellipsis.h"
#include "common/screen_chain.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/key_prompt.h"
#include "console/screens/screens.h"

namespace tallowcap {

Step mainMenu(std::string rootPathShown) {
    console::clearScreen();
    console::paintScreen(console::screens::mainMenu, 0);
    // Up to 78 characters fit centred; a longer path keeps its end behind an ellipsis.
    const std::string line = "Root Directory Set At: " + fitWithEllipsis(rootPathShown, 55);
    console::locate(6, centredColumn(line.size()));
    console::setColor(console::Colour::Yellow, console::Colour::Blue);
    console::printLine(line);
    // The title bar's last block becomes a blank, just left of the frame.
    console::locate(3, 69);
    console::setColor(console::Colour::LightGreen, console::Colour::Blue);
    console::printLine(" ");
    switch (console::promptKey(23, 52, "CRPE")) {
        case 'C':
            return next(startBackup);
        case 'R':
            return next(askRestoreSource);
        case 'P':
            return next(enterRootPath);
        default:
            return next(closeProgram, 0);
    }
}

}  // namespace tallowcap
