// The backup wizard: root directory probe, target drive, volume size, confirmation.
#include <array>

#include "common/defaults.h"
#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/console.h"
#include "console/key_prompt.h"
#include "console/screens/screens.h"
#include "jobs/jobs.h"
#include "platform/process.h"

namespace tallowcap {
namespace {

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

struct VolumeChoice {
    char key;
    std::string_view size;
};
// T is not listed on the screen; it hands the archiver "A".
constexpr std::array<VolumeChoice, 5> kVolumeChoices = {
    {{'A', "360"}, {'B', "720"}, {'C', "1200"}, {'D', "1440"}, {'T', "A"}}};

}  // namespace

Step startBackup() {
    // Kept on purpose: the directory part is taken as it stands here (not upper-cased, not trimmed),
    // unlike the path editor's Enter, which upper-cases and trims it; both name the same folder
    // because names match without regard to case and trailing blanks do not count.
    g_runSettings.rootDrive = g_runSettings.rootPath.substr(0, 2);
    g_runSettings.rootDir = g_runSettings.rootPath.size() > 3 ? g_runSettings.rootPath.substr(3) : "";
    armInteractiveTrap();
    trapped(probeRootPath);
    return next(askTargetDrive);
}

Step askTargetDrive() {
    console::clearScreen();
    console::paintScreen(console::screens::targetDrive, 0);
    g_runSettings.targetDrive = std::string(1, console::promptKey(19, 52, kLetters));
    return next(askVolumeSize);
}

Step askVolumeSize() {
    console::clearScreen();
    console::paintScreen(console::screens::volumeSize, 0);
    const char key = console::promptKey(21, 58, "ABCDT");
    for (const VolumeChoice& choice : kVolumeChoices)
        if (choice.key == key) g_runSettings.volumeSize = std::string(choice.size);
    return next(confirmBackup);
}

// Unlike the unattended confirmation, this one does not show the volume size.
Step confirmBackup() {
    const RunSettings& s = g_runSettings;
    if (!openConfirmation(console::screens::backupConfirmation, Trap::Interactive, kDefaultRootPath))
        return next(mainMenu, s.rootPath);
    printBracketField(12, s.rootPath, "");
    printBracketField(16, s.targetDrive, ":");
    if (console::promptKey(21, 47, "YN") == 'Y') return next(backupJob);
    return next(mainMenu, s.rootPath);
}

}  // namespace tallowcap
