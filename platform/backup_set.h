#pragma once
// A backup's new set of volumes, made apart and swapped in only once it is whole.
//
// The set already on the target stays whole and restorable while the archiver works: the archiver
// writes into a fresh folder on the target's own file system, which stands in for the target drive
// meanwhile. Only a job that succeeded swaps its set in: the new volumes are synced, a marker that
// lists them is written and synced, each new volume is renamed over the old one of its name, the
// old set's other volumes are removed, and the folder goes. A job that ends at any moment before
// that leaves the old set as it was; one that ends during the swap-in leaves the marker, and the
// next job on that drive finishes what it began. Everything is done through folders held open, so a
// link put at the folder's name on the way leads nowhere.
#include <memory>
#include <string>

namespace dos {

class NewSet {
public:
    // `letter`: the target drive; `stem`: the volumes' name before its number ("backup" for
    // backup.000, backup.001, ...). Settles what an earlier job left on the drive (see settleSet),
    // makes the fresh folder and lets it stand in for the drive. A DosError when it cannot.
    NewSet(char letter, std::string stem);
    // A set that was not swapped in is removed; the drive is itself again.
    ~NewSet();
    NewSet(const NewSet&) = delete;
    NewSet& operator=(const NewSet&) = delete;

    // Syncs the new volumes and the folders and swaps the new set in for the old one. A DosError
    // when a step fails: 61 or 57 for a full disk or a write error (a sync that failed included),
    // others by their numbers; what was not swapped in is then left for the next job to settle.
    void swapIn();
    // How many volumes the new set holds on the medium the target has now (after swapIn: held).
    int volumeCount() const;

    // The mount table changed while the archiver (process `archiver`) runs. Where the target's folder
    // is a mount point and another medium is now mounted there (the user changed media at the
    // archiver's question for the next volume), the medium before it gets its volumes in place,
    // through the folder still held open, and the set goes on in place on the new medium, as the
    // archiver writes it without a set apart. A mount point left bare gets nothing: the archiver
    // finds no folder there and fails, and nothing lands on the host's own disk.
    void mediaChanged(int archiver);
    // False once a medium's volumes could not be put in place (it was taken away before the next
    // one was mounted, or the archiver was still writing to it): the set cannot be whole.
    bool mediaWhole() const;
    // Whether media were changed: the old set's volumes on the earlier media are gone then.
    bool mediaChangedOnce() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Before a job uses the set on a drive: finishes a swap-in that an earlier job began (its marker is
// there) and removes the folder of a new set that never got that far. A DosError when the folder at
// that name is none of this user's.
void settleSet(char letter, const std::string& stem);

// The name of the folder a new set is made in, in the target drive's top folder.
inline constexpr const char* kNewSetFolder = ".tallowcap-new";

}  // namespace dos
