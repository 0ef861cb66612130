#pragma once
// A backup's new set of volumes, made apart, read back and only then put in place, and the earlier
// nights' sets kept beside it.
//
// The target's top folder holds the current set (backup.000, backup.001, ... and its record,
// backup.set) and, in backup.kept/, the sets of earlier nights, each a plain chain in a folder named
// after the moment it was made. The archiver writes a new set into a fresh folder of the target's
// own file system, .tallowcap-new, which it reaches through a descriptor of this process (a name
// under /proc), never by a path: a folder renamed or replaced during the job changes nothing of
// where the volumes go. Only a set that was read back whole takes the current one's place: the set
// it replaces leaves the top first volume first, so plain arj finds no chain at all until the new
// one is whole; the new set comes in first volume last. An end at any moment leaves either a whole
// chain of one night at the top or none that arj opens, and a marker from which the next job
// finishes the swap-in. Everything is done through folders held open and checked.
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// What a set's record says of it (the file beside its volumes).
struct SetRecord {
    timespec made{};        // the moment before the archiver started, by the file system's clock
    bool unchanged = true;  // the tree did not change while the archiver read it
    int nightsWithout = 0;  // nights since it was made that put no new set in place
};

// How many sets of earlier nights stay beside the current one: at most `earlier` (none: as many as
// the target has room for). The newest set of a night whose tree did not change stays in any case
// until a newer one of that kind is there.
struct KeepRule {
    std::optional<int> earlier;
};

// One medium's part of a new set: the folder the archiver wrote it into, held open. Its operations
// read what the medium gives back; a failure is a DosError that names the file and says why.
class SetMedium {
public:
    virtual ~SetMedium() = default;
    // The volumes in the folder (backup.NNN in any case), in the order of their numbers.
    virtual std::vector<std::string> volumes() const = 0;
    // Each volume and the folder synced to the medium.
    virtual void sync() const = 0;
    // The first `bytes` bytes of a volume (fewer when it is shorter).
    virtual std::string readStart(const std::string& volume, std::size_t bytes) const = 0;
    // Drops every volume's cached pages, so that what reads them next reads the medium.
    virtual void dropCachedPages() const = 0;
    // Reads each volume as it is, drops its cached pages and reads it again from the medium: the
    // first volume that did not read back the same, with what was wrong; nullopt when all did.
    virtual std::optional<std::string> readBack() const = 0;
};

// Checks one medium's volumes before they count (the archiver's own rules of a chain): `first` is
// the number its first volume must have, `last` whether the chain must end on it. The fault as a
// line that names the volume; nullopt when the medium's part is whole.
using MediumCheck = std::function<std::optional<std::string>(const SetMedium& medium, int first, bool last)>;

class NewSet {
public:
    // `letter`: the target drive; `stem`: the volumes' name before their number ("backup"). Settles
    // what an earlier job left on the drive (see settleSet), makes the fresh folder and lets it stand
    // in for the drive. A DosError when it cannot; its text says which file and why.
    NewSet(char letter, std::string stem, KeepRule keep);
    // A set that was not swapped in is removed (only what this job made); the drive is itself again.
    ~NewSet();
    NewSet(const NewSet&) = delete;
    NewSet& operator=(const NewSet&) = delete;

    // The set the target held when the job began: whether there was one, and its record if it had
    // one (a set of an earlier version has none).
    bool hadSet() const;
    const std::optional<SetRecord>& heldRecord() const;
    // The size of the set the target held, in bytes (0: none).
    std::uint64_t heldSize() const;

    // Makes room for a set as large as the one there now: earlier sets that may go are removed,
    // oldest first, while the target's free room is less than that.
    void makeRoom();
    // The target's folder on the host (the medium's top the set is written onto now).
    const std::filesystem::path& targetFolder() const;
    // The room left on the target, in bytes.
    std::uint64_t freeRoom() const;
    // Removes the oldest earlier set that may go; false when none may.
    bool removeOldestEarlier();

    // After the archiver: a DosError when the target's path no longer leads to the folders the job
    // holds (the new set's folder was moved or replaced meanwhile); its text says where the set is.
    void checkHeld() const;
    // The new set's volumes on the medium the target has now.
    const SetMedium& medium() const;
    // The number of the first volume on the medium the target has now.
    int firstVolumeHere() const;
    // Puts the new set in place of the current one, which joins the earlier sets (or goes, where none
    // are kept), and removes the earlier sets the rule no longer keeps. A DosError when a step fails;
    // what was not done is left for the next job to finish.
    void swapIn(const SetRecord& record);
    // How many volumes the new set holds, on every medium.
    int volumeCount() const;
    // A night that put no new set in place: the current set's record counts it. Returns the record
    // as it stands then (nullopt when there is no set, or it has no record).
    std::optional<SetRecord> countNightWithout();

    // False once a medium's volumes could not be put in place: the set cannot be whole.
    bool mediaWhole() const;
    // Why not, as a line.
    const std::string& mediaFault() const;
    // Whether media were changed during the job.
    bool changedMedia() const;

    // An event, passed on from the wait for the archiver: the mount table changed while the archiver
    // (process `archiver`) runs. Where the target's folder
    // is a mount point and the medium the set was being written onto is no longer there (the user
    // changed media at the archiver's question), that medium's volumes are checked and read back
    // (the archiver held meanwhile) and put in place on it, and the archiver's next volumes go into
    // a folder made apart on the medium now mounted. A mount point left bare gets nothing: the
    // archiver's next volume cannot be made, and nothing lands on the host's own disk. A medium whose
    // volumes were not whole ends the archiver.
    void onMountTableChange(pid_t archiver, const MediumCheck& check);

private:
    // The swap-in on the medium the set is being written onto now.
    void putInPlace(const SetRecord& record);

    struct State;
    std::unique_ptr<State> state_;
};

// Before a job uses the set on a drive: finishes a swap-in that an earlier job began (its marker is
// there) and removes the folder of a new set that never got that far. A DosError when the name holds
// anything this program did not make (another user's folder, a file, a folder with other files).
void settleSet(char letter, const std::string& stem);

// A volume's name as ARJ gives it: the stem, a dot and three digits (backup.000, backup.001, ...).
std::string volumeName(std::string_view stem, std::size_t number);

// The set on a drive's top now, looked at only: whether there is one, and its record.
struct SetOnTarget {
    bool there = false;
    std::optional<SetRecord> record;
};
SetOnTarget setOnTarget(char letter, const std::string& stem);

// The folder a new set is made in, in the target drive's top folder. Beside the volumes, a set's
// record is the stem and ".set" (backup.set), and the earlier sets live in the stem and ".kept"
// (backup.kept/2027-01-04_023000/).
inline constexpr const char* kNewSetFolder = ".tallowcap-new";

}  // namespace dos
