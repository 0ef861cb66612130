// The two ends of interactive use: the credits screen and the closing routine.
#include "common/any_key_prompt.h"
#include "common/defaults.h"
#include "common/run_settings.h"
#include "common/screen_chain.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/screens/screens.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tallowcap {

// Start-up comes here when the command line is empty, with startDrive and startDir already
// captured.
Step interactiveStart() {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    console::paintScreen(console::screens::credits, 0);
    // Holds the credits until a key is hit; without it the next clear would wipe them at once.
    anyKeyPrompt(24, console::Colour::LightRed);
    console::clearScreen();
    // Only the whole path is set here; startBackup cuts rootDrive and rootDir out of it later.
    g_runSettings.rootPath = kInteractiveRootPath;
    return next(mainMenu, g_runSettings.rootPath);
}

// No Step comes back: endProgram ends the run with the given status, so any closing work must
// stand before it.
Step closeProgram(int status) {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    console::locate(12, 1);
    console::setColor(console::Colour::LightRed);
    console::printText("     ");
    console::printLine("Thank you for using another fine product from Vorrisand Software!");
    dos::closeAllFiles();
    // Parks the cursor two rows below the message, in plain colours, so later terminal output does
    // not overwrite it.
    console::locate(14, 1);
    console::setColor(console::Colour::White, console::Colour::Black);
    dos::endProgram(status);
}

}  // namespace tallowcap
