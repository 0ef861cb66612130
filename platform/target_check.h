#pragma once
// Whether a backup's target is the place the administrator meant, looked at before the archiver
// starts and before any volume is written: not the tree itself, nothing inside it or holding it, and,
// for a scheduled run, not the bare folder of the host's disk where a medium is normally mounted.
#include <filesystem>
#include <string>

namespace dos {

struct TargetFinding {
    enum class Kind {
        None,
        IsTheTree,     // the target's folder is the root directory
        InTheTree,     // the target's folder lies inside the root directory
        HoldsTheTree,  // the root directory lies inside the target's folder
        NoMedium,      // a medium belongs at `mountPoint`, and none is mounted there
    };
    Kind kind = Kind::None;
    std::filesystem::path target;      // the target's folder on the host
    std::filesystem::path mountPoint;  // NoMedium: where the medium belongs
    bool fromFstab = false;            // NoMedium: known from /etc/fstab (else from the last good night)
};

// `rootFolder`: the root directory, held open. `scheduled`: a run that answers itself, for which a
// missing medium is refused (a person at the screen may mean a folder of the host's disk).
// `stateFolder`: the folder of the user's own record of media (-1: none).
TargetFinding checkTarget(char letter, int rootFolder, bool scheduled, int stateFolder,
                          const std::filesystem::path& fstab = "/etc/fstab");

// After a good night: records on which medium (the mount point of the file system it lies on) the
// target's folder (its host path) was, so that a scheduled night finds the bare folder out when the medium is not
// mounted. Nothing when there is no state folder or it cannot be written.
void rememberMedium(const std::filesystem::path& target, int stateFolder);

}  // namespace dos
