#pragma once
// The screens of the chain, declared below both flow/ and jobs/: the menu leads into the wizards
// and the wizards back to the menu, as the design intends, and neither folder includes the other.
// Each screen returns the next one to the driver loop (see step.h); those that end the program
// never return.
#include <string>
#include <vector>

#include "common/step.h"

// flow/ and jobs/ are built with hidden symbols: what this header declares is all each shows the
// other (see cmake/check_chain.cmake).
#pragma GCC visibility push(default)
namespace tallowcap {

// Start-up, start and closing screens, main menu and path entry (flow/).
Step startUp();
Step interactiveStart();
// The closing routine; the status is 0 when the user chose to leave. It ends the program.
Step closeProgram(int status);
Step mainMenu(std::string rootPathShown);
Step enterRootPath();
Step enterRestorePath();

// The wizards and the jobs (jobs/). Like every other screen, the confirmations read the run
// settings; a badly formed root path is reset there, so the menu after it shows the reset value.
Step startBackup();
Step askTargetDrive();
Step askVolumeSize();
Step confirmBackup();
Step confirmUnattendedBackup();
Step askRestoreSource();
Step confirmRestore();
// The jobs end the program through their completion screen.
Step backupJob();
Step restoreJob();
// The completion screen; after its key the program ends with the outcome's exit status.
// What the job found beyond the outcome (a file it could not store, the set it kept) stands below
// the screen's picture, one cause a line.
Step showCompletion(std::string message, int status, std::vector<std::string> causes);

}  // namespace tallowcap
#pragma GCC visibility pop
