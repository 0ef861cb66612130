// The unattended backup: one confirmation screen, then the backup job.
#include "common/defaults.h"
#include "common/exit_status.h"
#include "common/run_mode.h"
#include "common/run_settings.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/key_prompt.h"
#include "console/screens/screens.h"
#include "jobs/jobs.h"
#include "platform/process.h"

namespace tallowcap {

Step confirmUnattendedBackup() {
    const RunSettings& s = g_runSettings;
    // The unattended trap stays armed through the job: a bad path ends the run instead of restarting.
    if (!openConfirmation(console::screens::backupConfirmation, Trap::Unattended, kInteractiveRootPath)) {
        // A run that answers itself has no one to lead through the menu.
        if (g_answers == Answers::ByTheProgram) dos::endProgram(exit_status::kEndedByError);
        return next(mainMenu, s.rootPath);
    }
    printBracketField(12, s.rootPath, "");
    printBracketField(16, s.targetDrive, ":");
    console::plainLine("All backup files will be taken from your designated root path: " + s.rootPath);
    // Kept on purpose: "AS" is announced as auto-sizing, and the batch hands the archiver -vvAS as
    // it stands, which makes ARJ 3.10 open its "Enter system command" prompt before each further
    // volume (the operator types EXIT, or a command that readies the next volume). AUTO ("a",
    // -vva) sizes the volumes after the free space.
    if (s.volumeSize == "AS") {
        console::locate(13, 23);
        console::setColor(console::Colour::Yellow, console::Colour::Blue);
        console::printLine("Auto-determining target drive size.");
    } else {
        console::locate(13, 27);
        console::setColor(console::Colour::LightCyan, console::Colour::Blue);
        console::printText("Size of target drive: [");
        console::setColor(console::Colour::Yellow);
        console::printText(s.volumeSize);
        console::setColor(console::Colour::LightCyan);
        console::printLine("]");
    }
    console::plainLine(s.volumeSize == "AS" ? "Auto-determining target drive size."
                                            : "Size of target drive: " + s.volumeSize);
    console::plainLine("Files will be backup to: " + s.targetDrive + ":");
    const char answer = console::promptKey(21, 47, "YN");
    console::plainLine(std::string("Ok to continue? ") + answer);
    if (answer == 'Y') return next(backupJob);
    return next(mainMenu, s.rootPath);
}

}  // namespace tallowcap
