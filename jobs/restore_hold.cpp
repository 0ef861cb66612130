// A restore's places, checked and held before the archiver starts: the set on the source, opened
// volume by volume, and the destination, whose folders must all be its owner's, since the archiver
// writes there with that owner's rights alone.
#include <string>

#include "common/run_settings.h"
#include "jobs/archiver.h"
#include "jobs/jobs.h"
#include "platform/dos_text.h"
#include "platform/restore_places.h"

namespace tallowcap {
namespace {

bool goesOn(const dos::OpenedSet& set) {
    return set.volumeCount() > 0 && volumeHeadOf(set.head(set.volumeCount() - 1, kVolumeHeadBytes)).goesOn;
}

}  // namespace

std::optional<std::string> holdRestorePlaces(const std::optional<dos::HostName>& root, RestoreHold& hold) {
    const RunSettings& s = g_runSettings;
    if (root && root->folder) {
        if (const std::optional<dos::ForeignFolder> foreign = dos::foreignFolderIn(*root, s.rootPath))
            return "The restore into " + s.rootPath + " is refused: " + foreign->place + " " + foreign->why + ".";
    }
    if (const std::optional<dos::DriveLetter> drive = targetDrive(); drive && drive->mapped()) {
        const std::string source = drive->top();
        dos::SetRefusal refusal;
        hold.set = dos::openSet(drive->letter(), std::string(kSetStem), refusal);
        if (!hold.set) return "The set on " + source + " is not restored: " + refusal.place + " " + refusal.why + ".";
        // A volume that is not here now is never read (a medium changed at ARJ's question is not
        // the checked set): a set that goes on beyond this drive is not begun.
        if (goesOn(*hold.set))
            return "The set on " + source + " is not restored: it goes on after " +
                   hold.set->volumeName(hold.set->volumeCount() - 1) +
                   ", and a set is restored from one folder that holds all its volumes.";
    }
    if (root && root->folder) hold.destination = std::make_unique<dos::HeldDestination>(*root, s.rootPath + "\\");
    return std::nullopt;
}

}  // namespace tallowcap
