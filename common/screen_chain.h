#pragma once
// The screens of the chain, declared below both flow/ and jobs/: the menu leads into the wizards
// and the wizards back to the menu, as the design intends, and neither folder includes the other.
// Each screen returns the next one to the driver loop (see step.h); those that end the program
// never return.
#include <string>
#include <vector>

#include "common/step.h"
#include "console/colours.h"

namespace tallowcap {

// Start-up, start and closing screens, main menu and path entry (flow/).
Step startUp();
Step interactiveStart();
// The closing routine; the status is 0 when the user chose to leave. It ends the program.
Step closeProgram(int status);
Step mainMenu(std::string rootPathShown);
Step enterRootPath();
Step enterRestorePath();
enum class PathFlow { Menu, Restore };
Step editPath(int row, int column, int width, console::Colour foreground, console::Colour background,
              const std::string& initialText, PathFlow flow);

// The wizards and the jobs (jobs/). The confirmations take the run settings by reference, as the
// screens hand them on (kept on purpose: a badly formed path is reset through the reference, and
// the menu after it shows the reset value). They are the run settings themselves, not copies.
Step startBackup();
Step askTargetDrive();
Step askVolumeSize();
Step confirmBackup(std::string& rootPath, std::string& targetDrive, std::string& volumeSize);
Step confirmUnattendedBackup(std::string& rootPath, std::string& targetDrive, std::string& volumeSize);
Step askRestoreSource();
Step confirmRestore(std::string& rootPath, std::string& targetDrive, std::string& volumeSize);
// The jobs end the program through their completion screen.
Step backupJob();
Step restoreJob();
// The completion screen; after its key the program ends with the outcome's exit status.
// What the job found beyond the outcome (a file it could not store, the set it kept) stands below
// the screen's picture, one cause a line.
Step showCompletion(std::string message, int status, std::vector<std::string> causes);

}  // namespace tallowcap
