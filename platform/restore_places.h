#pragma once
// The two places of a restore as the archiver gets them: the set on the source, every volume opened
// and checked by the job, and the destination folder the job holds. The archiver reads and writes
// them through the job's own descriptors (names under /proc/self/fd/), never by a name that someone
// could change between the check and the archiver's open.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/program_arguments.h"
#include "platform/unique_fd.h"

namespace dos {

// What keeps a set from being restored: the place, and why, as the end of a sentence that names it.
struct SetRefusal {
    std::string place;  // "A:\BACKUP.001", "A:\"
    std::string why;    // "is a symbolic link"
};

// A restore's set: the volumes base.000, base.001, ... in the top of the drive (each in the case the
// folder holds it in), as far as they go on without a gap. Each is a regular file with one link,
// opened by the job before the archiver starts. Where the job runs as root, a folder or volume that
// group or others can write is refused, and where another user owns the folder, every volume must
// be one that user could read themselves: nobody puts into a restore what they could not read.
// While it lives, the archiver's argument X:\base.000 is handed over as a name in a private folder
// of the job's own, whose entries lead to the volumes' descriptors (the archiver finds the next
// volume beside the first). A volume that was not there when the set was opened (on a medium
// changed later) is not in that folder.
class OpenedSet {
public:
    ~OpenedSet();
    OpenedSet(const OpenedSet&) = delete;
    OpenedSet& operator=(const OpenedSet&) = delete;

    std::size_t volumeCount() const { return volumes_.size(); }
    // A volume's DOS name as the folder holds it: "A:\BACKUP.001".
    const std::string& volumeName(std::size_t volume) const { return volumes_[volume].dosName; }
    // Up to `bytes` of the volume's beginning, read through the job's descriptor.
    std::string head(std::size_t volume, std::size_t bytes) const;

private:
    friend std::unique_ptr<OpenedSet> openSet(char drive, const std::string& base, SetRefusal& refusal);
    OpenedSet() = default;

    struct Volume {
        std::string dosName;
        UniqueFd file;  // open for reading, inherited by the archiver
    };
    std::vector<Volume> volumes_;
    std::string base_;         // the volumes' names there: base_.000, ...
    std::string privatePath_;  // the private folder, removed with its entries when the set goes
    UniqueFd privateFolder_;   // inherited by the archiver
    std::unique_ptr<HandedPlace> firstVolume_;
};
// The set on the drive, or nullptr with `refusal` saying why it cannot be restored. A drive that
// holds no volume at all gives an empty set (the archiver then says what is missing).
std::unique_ptr<OpenedSet> openSet(char drive, const std::string& base, SetRefusal& refusal);

// A folder of a restore's destination that someone other than the destination's owner could change
// while the archiver writes there with that owner's rights: another user's folder, or one that every
// user may write (without the sticky bit, which keeps their links from being followed).
struct ForeignFolder {
    std::string place;  // its DOS name
    std::string why;    // "belongs to root, and C:\WC30 to nobody", "can be written by every user"
};
// The first such folder below the destination `top` (its DOS name `topName`), the top included;
// nullopt when there is none, or when the program is not root (the archiver then has no rights
// beyond the user's own anyway).
std::optional<ForeignFolder> foreignFolderIn(const HostName& top, const std::string& topName);

// Holds a restore's destination for the archiver: while it lives, the argument `dosPath` (the
// destination followed by a backslash, as the job writes it) is handed over as /proc/self/fd/N/, the
// folder the job checked, whatever its name leads to by then.
class HeldDestination {
public:
    HeldDestination(const HostName& top, const std::string& dosPath);
    HeldDestination(const HeldDestination&) = delete;
    HeldDestination& operator=(const HeldDestination&) = delete;

private:
    UniqueFd folder_;  // inherited by the archiver
    std::unique_ptr<HandedPlace> place_;
};

}  // namespace dos
