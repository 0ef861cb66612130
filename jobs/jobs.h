#pragma once
// Backup and restore: the job batch file and hand-over, the job run with its reports, the wizards.
#include <string>

#include "console/screen_image.h"
#include "flow/step.h"
#include "flow/traps.h"

namespace tallowcap {

enum class JobKind { Backup, Restore };

// The hand-over to the archiver.
std::string jobBatchText(JobKind kind);
void writeJobBatch(JobKind kind);
std::string readResultWord();
void returnToStartDirectory();
std::string runArchiver(JobKind kind);

// The job run, its log and the completion screen.
[[noreturn]] void backupJob();
[[noreturn]] void restoreJob();
[[noreturn]] void showCompletion(const std::string& message);
void anyKeyPrompt(int row, int textColor);
// Milliseconds between two changes of the any-key prompt's marks.
constexpr int kAnimationStepMs = 180;  // the poll after each step does not wait

// The confirmations take the run settings by reference, as the screens hand them on (kept on
// purpose: a badly formed path is reset through the reference, and the menu after it shows the
// reset value). They are the run settings themselves, not copies.

// Backup wizard.
Step startBackup();
Step askTargetDrive();
Step askVolumeSize();
Step confirmBackup(std::string& rootPath, std::string& targetDrive, std::string& volumeSize);

// Unattended backup.
Step confirmUnattendedBackup(std::string& rootPath, std::string& targetDrive, std::string& volumeSize);

// Restore wizard.
Step askRestoreSource();
Step confirmRestore(std::string& rootPath, std::string& targetDrive, std::string& volumeSize);

// Prints "[" value suffix "]" centred on a confirmation row: brackets light cyan, value yellow, on blue.
void printBracketField(int row, const std::string& value, const std::string& suffix);
// The form check of a root path: its third character must be a backslash.
bool pathFormOk(const std::string& path);
// The message below a confirmation or the editor box for a badly formed path, and the key after it.
void showPathFormMessage();
// Opens a confirmation screen: paints it, arms the given trap and proves the root directory. A badly
// formed root path then gets the message and is reset to `resetTo`; the result is false and the
// caller goes to the main menu.
bool openConfirmation(const console::ScreenImage& screen, Trap trap, std::string& rootPath,
                      const char* resetTo);

}  // namespace tallowcap
