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
    runSettings.targetDrive = std::string(1, console::promptKey(21, 54, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    return next(enterRestorePath);
}

Step confirmRestore(std::string& rootPath, std::string& targetDrive, std::string&) {
    if (!openConfirmation(console::screens::restoreConfirmation, Trap::Interactive, rootPath, kInteractiveRootPath))
        return next(mainMenu, rootPath);
    printBracketField(16, rootPath, "");
    printBracketField(12, targetDrive, ":");
    if (console::promptKey(21, 47, "YN") == 'Y') return next(restoreJob);
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    return next(mainMenu, rootPath);
}

}  // namespace tallowcap
