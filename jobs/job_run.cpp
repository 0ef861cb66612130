// A job: the hand-over screen, the log header, the archiver, one outcome report, the completion
// screen. Every job ends the program.
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/any_key_prompt.h"
#include "common/ellipsis.h"
#include "common/exit_status.h"
#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/screens/screens.h"
#include "jobs/jobs.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tallowcap {
namespace {

const std::string kLogRule(78, '\xC4');

struct Outcome {
    std::string_view word;
    std::string_view heading;
    std::vector<std::string_view> details;
    std::string_view message;
    int status;  // the program's exit status
};

// In the order the result word is compared. Only ALLOK is a success: a word that is none of these
// (an empty one, a missing one, any other text) did not come from ARJ's exit code, and is reported
// as the fatal error it is.
const std::array<Outcome, 6> kOutcomes = {{
    {"FATAL",
     "Backup operation completed with errors.",
     {"ARJ reported a FATAL error!"},
     "FATAL error encountered!",
     exit_status::kFatal},
    {"NOMEM",
     "Backup operation completed with possible errors.",
     {"Not enough memory for operation."},
     "Not enough memory for operation.",
     exit_status::kNoMemory},
    {"WARNING",
     "Backup operation completed with possible errors.",
     {"The operation was either canceled, or ARJ could not", "find its needed file(s)."},
     "Operation canceled, or needed file(s) was not found.",
     exit_status::kWarning},
    {"DSKFULL",
     "Backup operation completed with errors.",
     {"ARJ reported a disk full and/or disk write error."},
     "Disk full and/or disk write error.",
     exit_status::kDiskFull},
    {"BADCOMN",
     "Backup operation completed with errors.",
     {"You have supplied an  invalid command line  parameter.",
      "Please look this over, correct any errors then restart", "this program to make a valid backup."},
     "Invalid command line parameters.",
     exit_status::kBadCommand},
    {"ALLOK",
     "Backup operation successfully completed!",
     {"No errors were encountered."},
     "Operation successfully completed with no errors.",
     exit_status::kSuccess},
}};

const Outcome& outcomeNamed(std::string_view word) {
    for (const Outcome& outcome : kOutcomes)
        if (outcome.word == word) return outcome;
    return kOutcomes.front();  // FATAL
}

// A file operation of the job that failed after the log header: a full disk or a write error is
// what DSKFULL reports; anything else kept the job from learning ARJ's outcome, a fatal error.
const Outcome& outcomeForError(int number) {
    return outcomeNamed(number == dos::kDiskFull || number == dos::kDeviceIoError ? "DSKFULL" : "FATAL");
}

void writeLogLine(dos::FileNumber log, std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    dos::writeText(log, bytes);
}

std::string stamp() { return console::timeText() + " on " + console::dateText(); }

// The trailer of a job's entry: a rule, the heading, an empty line, the details, an empty line, the
// closing time, a rule. A trailer that cannot be written (the disk is full) is lost; the outcome is
// still shown.
void writeTrailer(dos::FileNumber log, std::string_view heading, const std::vector<std::string_view>& details) {
    try {
        writeLogLine(log, kLogRule);
        writeLogLine(log, heading);
        writeLogLine(log, "");
        for (std::string_view detail : details) writeLogLine(log, detail);
        writeLogLine(log, "");
        writeLogLine(log, "Log file closed at " + stamp() + ".");
        writeLogLine(log, kLogRule);
        dos::closeFile(log);
    } catch (const dos::DosError&) {
        dos::closeAllFiles();
    }
}

Step report(dos::FileNumber log, const Outcome& outcome) {
    writeTrailer(log, outcome.heading, outcome.details);
    return next(showCompletion, std::string(outcome.message), outcome.status);
}

// A job ended by a signal still closes its entry, so the log never ends in a header alone.
void reportEndedBySignal(dos::FileNumber log, JobKind kind, int signal) {
    const bool backup = kind == JobKind::Backup;
    const char* name = sigabbrev_np(signal);
    const std::string heading = std::string(backup ? "Backup" : "Restore") + " operation was ended by " +
                                (name ? std::string("SIG") + name : "a signal") + " before ARJ finished.";
    const std::string detail =
        std::string("ARJ was stopped; the ") + (backup ? "backup" : "restore") + " is not complete.";
    writeTrailer(log, heading, {detail});
}

// The places a job writes, taken before it writes anything and held until the program ends (and by
// the archiver while it runs): two jobs on one root directory, one drive's top directory or one
// target would spoil each other's work. The second one says where the first is at work.
struct JobPlaces {
    std::optional<dos::HostName> root;  // the root directory, resolved once for the whole job
    std::optional<dos::FileIdentity> rootIdentity;
    std::array<dos::DirectoryLock, 3> locks;
};

void takeJobPlaces(JobKind kind, JobPlaces& places) {
    const RunSettings& s = g_runSettings;
    places.root = dos::locateFolder(rootDirectoryName());
    if (places.root) places.rootIdentity = dos::identityOf(*places.root);
    struct Place {
        std::optional<dos::FileIdentity> folder;
        std::string name;  // as the message names it
    };
    const Place wanted[] = {
        {places.rootIdentity, s.rootPath},
        {kind == JobKind::Backup ? dos::folderIdentity(s.rootDrive + "\\") : std::nullopt, s.rootDrive + "\\"},
        {s.targetDrive.size() == 1 ? dos::folderIdentity(s.targetDrive + ":\\") : std::nullopt, s.targetDrive + ":\\"},
    };
    std::vector<dos::FileIdentity> held;
    for (std::size_t i = 0; i < std::size(wanted); ++i) {
        const Place& place = wanted[i];
        // One folder can be two of the places (a root directory at the top of its drive).
        if (!place.folder || std::find(held.begin(), held.end(), *place.folder) != held.end()) continue;
        if (!places.locks[i].take(*place.folder))
            endWithMessage("Another job is running on " + fitWithEllipsis(place.name, 36) + ", hit a key to end.",
                           exit_status::kAnotherJob);
        held.push_back(*place.folder);
    }
}

Step runJob(JobKind kind) {
    JobPlaces places;
    takeJobPlaces(kind, places);
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    console::paintScreen(console::screens::handOver, 0);
    console::plainLine("Program execution will now be passed on to ARJ");
    // The log goes into the root directory the job holds; a root path that names none fails here,
    // through the armed trap, before anything is written.
    const dos::FileNumber log = trapped([&places] {
        return places.root ? dos::openForAppendIn(*places.root, "BACKUP.LOG")
                           : dos::openForAppend(g_runSettings.rootPath + "\\BACKUP.LOG");
    });
    // From the header on, every end of the job closes its entry and shows an outcome.
    const Outcome* outcome = nullptr;
    try {
        writeLogLine(log, kLogRule);
        writeLogLine(log, "   ******** Tallowcap version 5.0 by Quenmarl ********");
        writeLogLine(log, std::string(kind == JobKind::Backup ? "   Backup" : "   Restore") +
                              " operation was started at " + stamp());
        writeLogLine(log, "   ARJ invoked.");
        outcome = &outcomeNamed(runArchiver(kind, places.rootIdentity));
    } catch (const dos::DosError& error) {
        outcome = &outcomeForError(error.number());
    } catch (const dos::ProgramEnd& end) {
        if (end.signal != 0) reportEndedBySignal(log, kind, end.signal);
        throw;
    }
    return report(log, *outcome);
}

}  // namespace

Step backupJob() { return runJob(JobKind::Backup); }
Step restoreJob() { return runJob(JobKind::Restore); }

Step showCompletion(std::string message, int status) {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    console::paintScreen(console::screens::completion, 482);
    console::locate(12, static_cast<int>(80 - message.size()) / 2);
    console::setColor(console::Colour::BrightWhite, console::Colour::Cyan);
    console::messageLine(message);
    anyKeyPrompt(15, console::Colour::Blue);
    console::setColor(console::Colour::White, console::Colour::Black);
    console::locate(21, 1);
    dos::endProgram(status);
}

}  // namespace tallowcap
