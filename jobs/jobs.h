#pragma once
// Inside the jobs folder: the job batch file and hand-over, and the pieces the confirmation screens
// share. The screens themselves are declared in common/screen_chain.h.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/screen_image.h"
#include "platform/backup_set.h"
#include "platform/drives.h"
#include "platform/restore_places.h"

namespace tallowcap {

enum class JobKind { Backup, Restore };

// The target drive of a backup (the source of a restore), where the run setting names one letter,
// and how the messages name it ("A:\\"; the setting as it stands, and ":\\", where it is no letter).
std::optional<dos::DriveLetter> targetDrive();
std::string targetName();

// The hand-over to the archiver.
std::string jobBatchText(JobKind kind);
void writeJobBatch(JobKind kind);
void returnToStartDirectory();
// Changes into the root directory (which must be the folder `root` the job holds; by default the
// one the root path names now), runs the batch file and returns the result word, upper-cased and
// trimmed. A file operation that fails raises its numbered error, after the scratch files are gone
// and the start directory is current again.
std::string runArchiver(JobKind kind, std::optional<dos::FileIdentity> root = std::nullopt);

// A new set proven whole before it counts (jobs/set_check.cpp). chainFault: one medium's volumes
// numbered from `first` on without a gap, each an ARJ volume that says whether the set goes on, the
// last one ending it when `last`. archiverTestFault: ARJ's own test of the whole chain, run on what
// the medium gives back. Each gives the line that says what is wrong, or nothing.
std::optional<std::string> chainFault(const dos::SetMedium& medium, int first, bool last);
std::optional<std::string> archiverTestFault();

// Prints "[" value suffix "]" centred on a confirmation row: brackets light cyan, value yellow, on blue.
void printBracketField(int row, const std::string& value, const std::string& suffix);
// Opens a confirmation screen: paints it, arms the given trap and proves the root directory. A badly
// formed root path then gets the message and the run's root path is reset to `resetTo`; the result
// is false and the caller goes to the main menu.
bool openConfirmation(const console::ScreenImage& screen, Trap trap, const char* resetTo);

// A restore's places, held from their check to the archiver's end: the set on the source drive, each
// volume opened and checked, and the destination folder, both handed to the archiver through the
// job's own descriptors.
struct RestoreHold {
    std::unique_ptr<dos::OpenedSet> set;
    std::unique_ptr<dos::HeldDestination> destination;
};
// Checks and holds them; the line that says why the restore is refused, or nothing. Refused: a
// destination with a folder of another user than its own owner (or one every user may write), a
// volume that is a link, no regular file or has a second hard link, a source that others may write
// or whose owner could not read a volume, and a set that goes on beyond the volumes on the drive.
std::optional<std::string> holdRestorePlaces(const std::optional<dos::HostName>& root, RestoreHold& hold);

}  // namespace tallowcap
