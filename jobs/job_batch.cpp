// The hand-over to the archiver: TEMPWORK.BAT runs ARJ and turns its exit code into one word in
// TEMP.$$$, which is read back once the batch has run.
#include <array>
#include <filesystem>
#include <optional>

#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "console/colours.h"
#include "console/console.h"
#include "jobs/archiver.h"
#include "jobs/jobs.h"
#include "platform/command_line.h"
#include "platform/dos_text.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter.h"

namespace tallowcap {
namespace {

// The errorlevel ladder runs from the highest code down; the first true line wins.
constexpr std::array<std::string_view, 28> kBatchLines = {
    "@ECHO OFF",
    "",  // the archiver's command line
    "IF ERRORLEVEL 8 GOTO NOMEM",
    "IF ERRORLEVEL 7 GOTO BADCOMN",
    "IF ERRORLEVEL 5 GOTO DSKFULL",
    "IF ERRORLEVEL 2 GOTO FATAL",
    "IF ERRORLEVEL 1 GOTO WARNING",
    "IF ERRORLEVEL 0 GOTO OK",
    "",  // never reached: line 8 is always true
    ":OK",
    "ECHO ALLOK > TEMP.$$$",
    "GOTO END",
    ":WARNING",
    "ECHO WARNING > TEMP.$$$",
    "GOTO END",
    ":FATAL",
    "ECHO FATAL > TEMP.$$$",
    "GOTO END",
    ":DSKFULL",
    "ECHO DSKFULL > TEMP.$$$",
    "GOTO END",
    ":BADCOMN",
    "ECHO BADCOMN > TEMP.$$$",
    "GOTO END",
    ":NOMEM",
    "ECHO NOMEM > TEMP.$$$",
    "GOTO END",
    ":END",
};

// The drives and the volume size go into the archiver's line as they are; a '>' or a double quote in
// one of them would change what the line does.
bool commandLinesCarry(JobKind kind) {
    const RunSettings& s = g_runSettings;
    std::string fields = s.targetDrive + s.rootDrive + s.startDrive;
    if (kind == JobKind::Backup) fields += s.volumeSize;
    return fields.find_first_of(">\"") == std::string::npos;
}

// "CD\" and the directory. A directory whose name holds a '>' or a double quote is quoted, so that
// the line still changes into it instead of redirecting: CD "\WORK>OLD".
std::string changeDirectoryLine(const std::string& dir) {
    if (dir.find_first_of(">\"") == std::string::npos) return "CD\\" + dir;
    return "CD " + dos::quoted("\\" + dir);
}

// Whether the drive and directory changes landed in the root directory the job holds. A root path
// that names no drive (AB\CD) or no folder leaves the job elsewhere, and so does a root directory
// that was swapped for another folder after the job took it: the archiver must not run there.
bool inRootDirectory(const std::optional<dos::FileIdentity>& root) {
    const RunSettings& s = g_runSettings;
    if (s.rootDrive.size() != 2 || s.rootDrive[1] != ':' ||
        dos::upperAscii(s.rootDrive.substr(0, 1))[0] != dos::currentDrive())
        return false;
    const std::optional<dos::FileIdentity> here = dos::folderIdentity(s.rootDrive);
    return here && root && *here == *root;
}

}  // namespace

std::string jobBatchText(JobKind kind) {
    std::string text;
    for (std::size_t i = 0; i < kBatchLines.size(); ++i) {
        if (i == 1)
            text += kind == JobKind::Backup ? backupCommand() : restoreCommand();
        else if (i == 8)
            text += kind == JobKind::Backup ? "GOTO FATAL" : "GOTO END";
        else
            text += kBatchLines[i];
        text += "\r\n";
    }
    return text;
}

std::optional<dos::DriveLetter> targetDrive() { return dos::DriveLetter::of(g_runSettings.targetDrive); }

std::string targetName() {
    const std::optional<dos::DriveLetter> drive = targetDrive();
    return drive ? drive->top() : g_runSettings.targetDrive + ":\\";
}

void writeJobBatch(JobKind kind) { writeBatchFile(jobBatchText(kind)); }

void returnToStartDirectory() {
    dos::changeDrive(g_runSettings.startDrive);
    dos::runCommand(changeDirectoryLine(g_runSettings.startDir));
}

std::string runArchiver(JobKind kind, std::optional<dos::FileIdentity> root) {
    // A field that would turn a command line into a redirection is refused before anything runs.
    if (!commandLinesCarry(kind)) return "BADCOMN";
    if (!root) root = dos::folderIdentity(rootDirectoryName());
    dos::changeDrive(g_runSettings.rootDrive);
    dos::runCommand(changeDirectoryLine(g_runSettings.rootDir));
    if (!inRootDirectory(root)) {
        returnToStartDirectory();
        return "BADCOMN";
    }
    try {
        clearJobScratchFiles();
        writeJobBatch(kind);
        console::locate(18, 1);
        console::setColor(console::Colour::White, console::Colour::Black);
        // Kept on purpose: the backup runs "TEMPWORK" and the restore "TEMPWORK.BAT"; both find the
        // same batch file, as DOS adds .BAT itself.
        dos::runCommand(kind == JobKind::Backup ? "TEMPWORK" : "TEMPWORK.BAT");
    } catch (...) {
        // Ended by a signal while the archiver ran, or the batch could not be made.
        if (kind == JobKind::Backup) dos::giveToFolderOwner(g_runSettings.rootDrive + "\\corbelix.idx");
        removeJobScratchFiles();
        returnToStartDirectory();
        throw;
    }
    // ARJ's index, when root's ARJ made it in a folder the tree's owner holds, is that owner's: their
    // own backup's ARJ must rewrite it (it crashes on an index it cannot open).
    if (kind == JobKind::Backup) dos::giveToFolderOwner(g_runSettings.rootDrive + "\\corbelix.idx");
    const std::string word = readResultWord();
    removeJobScratchFiles();
    returnToStartDirectory();
    return dos::trimSpaces(dos::upperAscii(word));
}

}  // namespace tallowcap
