// The restore wizard: source drive, restore path (through the path editor), confirmation.
#include "common/defaults.h"
#include "common/run_settings.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/key_prompt.h"
#include "console/screens/screens.h"
#include "jobs/jobs.h"

namespace tallowcap {

Step askRestoreSource() {
    console::clearScreen();
    console::paintScreen(console::screens::restoreSource, 0);
    // Kept as the bare letter; confirmRestore adds the colon only when printing, so D shows as
    // [D:].
    g_runSettings.targetDrive = std::string(1, console::promptKey(21, 54, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    return next(enterRestorePath);
}

Step confirmRestore() {
    // A reference, not a copy: when openConfirmation resets a badly formed root path, s.rootPath
    // already reads the new value on the way to the menu.
    const RunSettings& s = g_runSettings;
    if (!openConfirmation(console::screens::restoreConfirmation, Trap::Interactive, kInteractiveRootPath))
        return next(mainMenu, s.rootPath);
    printBracketField(16, s.rootPath, "");
    printBracketField(12, s.targetDrive, ":");
    // Only Y chains to the restore job; otherwise the blue screen is cleared and the root path
    // goes back to the main menu.
    if (console::promptKey(21, 47, "YN") == 'Y') return next(restoreJob);
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    return next(mainMenu, s.rootPath);
}

}  // namespace tallowcap
