#pragma once
// Inside the jobs folder: the job batch file and hand-over, and the pieces the confirmation screens
// share. The screens themselves are declared in common/screen_chain.h.
#include <optional>
#include <string>

#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/screen_image.h"
#include "platform/drives.h"

namespace tallowcap {

enum class JobKind { Backup, Restore };

// The hand-over to the archiver.
std::string jobBatchText(JobKind kind);
void writeJobBatch(JobKind kind);
void returnToStartDirectory();
// Changes into the root directory (which must be the folder `root` the job holds; by default the
// one the root path names now), runs the batch file and returns the result word, upper-cased and
// trimmed. A file operation that fails raises its numbered error, after the scratch files are gone
// and the start directory is current again.
std::string runArchiver(JobKind kind, std::optional<dos::FileIdentity> root = std::nullopt);

// Prints "[" value suffix "]" centred on a confirmation row: brackets light cyan, value yellow, on blue.
void printBracketField(int row, const std::string& value, const std::string& suffix);
// Opens a confirmation screen: paints it, arms the given trap and proves the root directory. A badly
// formed root path then gets the message and the run's root path is reset to `resetTo`; the result
// is false and the caller goes to the main menu.
bool openConfirmation(const console::ScreenImage& screen, Trap trap, const char* resetTo);

}  // namespace tallowcap
