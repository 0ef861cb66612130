// The unattended backup: one confirmation screen, then the backup job.
#include "common/defaults.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/key_prompt.h"
#include "console/screens/screens.h"
#include "jobs/jobs.h"

namespace tallowcap {

Step confirmUnattendedBackup(std::string& rootPath, std::string& targetDrive, std::string& volumeSize) {
    // The unattended trap stays armed through the job: a bad path ends the run instead of restarting.
    if (!openConfirmation(console::screens::backupConfirmation, Trap::Unattended, rootPath, kInteractiveRootPath))
        return next(mainMenu, rootPath);
    printBracketField(12, rootPath, "");
    printBracketField(16, targetDrive, ":");
    // Kept on purpose: "AS" is announced as auto-sizing, and the batch hands the archiver -vvAS as
    // it stands, which makes ARJ 3.10 open its "Enter system command" prompt before each further
    // volume (the operator types EXIT, or a command that readies the next volume). AUTO ("a",
    // -vva) sizes the volumes after the free space.
    if (volumeSize == "AS") {
        console::locate(13, 23);
        console::setColor(console::Yellow, console::Blue);
        console::printLine("Auto-determining target drive size.");
    } else {
        console::locate(13, 27);
        console::setColor(console::LightCyan, console::Blue);
        console::printText("Size of target drive: [");
        console::setColor(console::Yellow);
        console::printText(volumeSize);
        console::setColor(console::LightCyan);
        console::printLine("]");
    }
    if (console::promptKey(21, 47, "YN") == 'Y') return next(backupJob);
    return next(mainMenu, rootPath);
}

}  // namespace tallowcap
