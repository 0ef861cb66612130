// A job: the hand-over screen, the log header, the archiver, one outcome report, the completion
// screen. Every job ends the program.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/any_key_prompt.h"
#include "common/ellipsis.h"
#include "common/exit_status.h"
#include "common/run_report.h"
#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/screens/screens.h"
#include "jobs/archiver.h"
#include "jobs/jobs.h"
#include "jobs/tree_findings.h"
#include "platform/backup_set.h"
#include "platform/child_process.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/tree_walk.h"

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

// The trailer of a job's entry: a rule, the heading, an empty line, the details (and the causes the
// job found, each a line of its own), an empty line, the closing time, a rule. The entry is synced
// before the log is closed. False when it could not be written or synced (a full disk): the outcome
// is still shown.
bool writeTrailer(dos::FileNumber log, std::string_view heading, const std::vector<std::string_view>& details,
                  const std::vector<std::string>& causes = {}) {
    try {
        writeLogLine(log, kLogRule);
        writeLogLine(log, heading);
        writeLogLine(log, "");
        for (std::string_view detail : details) writeLogLine(log, detail);
        for (const std::string& cause : causes) writeLogLine(log, cause);
        writeLogLine(log, "");
        writeLogLine(log, "Log file closed at " + stamp() + ".");
        writeLogLine(log, kLogRule);
        dos::syncFile(log);
        dos::closeFile(log);
        return true;
    } catch (const dos::DosError&) {
        dos::closeAllFiles();
        return false;
    }
}

Step report(dos::FileNumber log, const Outcome* outcome, std::vector<std::string> causes) {
    if (!writeTrailer(log, outcome->heading, outcome->details, causes) && outcome->status == exit_status::kSuccess) {
        // A success is said only once its record is on the disk too.
        outcome = &outcomeNamed("DSKFULL");
        causes.push_back("BACKUP.LOG in " + g_runSettings.rootPath + " could not be written to the disk.");
    }
    noteRunEnd(outcome->word, outcome->message);
    return next(showCompletion, std::string(outcome->message), outcome->status, std::move(causes));
}

// A job ended by a signal still closes its entry, so the log never ends in a header alone.
void reportEndedBySignal(dos::FileNumber log, JobKind kind, int signal) {
    const bool backup = kind == JobKind::Backup;
    const std::string heading = std::string(backup ? "Backup" : "Restore") + " operation was ended by " +
                                dos::signalName(signal) + " before ARJ finished.";
    const std::string detail =
        std::string("ARJ was stopped; the ") + (backup ? "backup" : "restore") + " is not complete.";
    writeTrailer(log, heading, {detail});
    noteRunEnd(dos::signalName(signal), heading + " " + detail);
}

// The places a job writes, taken before it writes anything and held until the program ends (and by
// the archiver while it runs): two jobs on one root directory, one drive's top directory or one
// target would spoil each other's work. The second one says where the first is at work. A lock that
// cannot be taken at all (the lock folder cannot be used) ends the job too: it never runs unlocked.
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
        dos::DirectoryLock& lock = places.locks[i];
        switch (lock.take(*place.folder)) {
            case dos::DirectoryLock::Result::Taken:
                break;
            case dos::DirectoryLock::Result::Busy:
                endWithMessage("Another job is running on " + fitWithEllipsis(place.name, 36) + ", hit a key to end.",
                               "Another job is running on " + place.name + ".", exit_status::kAnotherJob);
            case dos::DirectoryLock::Result::Unusable:
                endWithMessage(
                    "No job can be locked: " + fitWithEllipsis(lock.lockFolder().string(), 24) + " is " + lock.why() +
                        ", hit a key to end.",
                    "No job can be locked: the lock folder " + lock.lockFolder().string() + " is " + lock.why() + ".",
                    exit_status::kEndedByError);
        }
        held.push_back(*place.folder);
    }
}

// The target drive of a backup, as the messages name it.
std::string targetName() { return g_runSettings.targetDrive + ":\\"; }

bool targetMapped() {
    const std::string& drive = g_runSettings.targetDrive;
    return drive.size() == 1 && dos::isAsciiLetter(drive[0]) && dos::isDriveMapped(drive[0]);
}

// What a backup that did not succeed says of the target.
std::string setKept() { return "The set already on " + targetName() + " was left as it was."; }

// A backup writes its set apart; the set already on the target stays as it is until the new one is
// whole. A restore first finishes a swap-in an earlier job left half-way. A target that cannot take
// what the job must write there is a disk write error.
void prepareTarget(JobKind kind, std::optional<dos::NewSet>& set, std::vector<std::string>& causes) {
    if (!targetMapped()) return;  // the archiver's line says what is wrong with it
    const bool backup = kind == JobKind::Backup;
    try {
        if (backup) {
            set.emplace(g_runSettings.targetDrive[0], "backup");
        } else {
            dos::settleSet(g_runSettings.targetDrive[0], "backup");
        }
    } catch (const dos::DosError& error) {
        causes.push_back((backup ? "No new set could be made on " : "The set on ") + targetName() +
                         (backup ? "" : " could not be made whole") + " (error " + std::to_string(error.number()) +
                         ").");
        throw dos::DosError(dos::kDeviceIoError, error.what());
    }
}

// The archiver's conditions hold for this job's run alone.
struct ArchiverConditionsFor {
    explicit ArchiverConditionsFor(dos::ArchiverConditions conditions) {
        dos::setArchiverConditions(std::move(conditions));
    }
    ~ArchiverConditionsFor() { dos::setArchiverConditions({}); }
    ArchiverConditionsFor(const ArchiverConditionsFor&) = delete;
    ArchiverConditionsFor& operator=(const ArchiverConditionsFor&) = delete;
};

// How the archiver starts: a backup's set is private (umask 077, the volumes and the index for the
// job's user alone), and what its tree holds that ARJ would not bring back is handed to it as one
// more exclusion list; a restore into a tree another user owns acts with that owner's rights, so
// that nothing is written where the owner could not write, nothing comes back set-uid for anyone
// else, and every restored file is the owner's.
dos::ArchiverConditions archiverConditions(JobKind kind, const JobPlaces& places, const TreeSurvey& survey) {
    dos::ArchiverConditions conditions;
    if (kind == JobKind::Backup) {
        conditions.umask = 077;
        if (!survey.leaveOutList.empty())
            conditions.extraFile = {std::string(kExclusionListSwitch), survey.leaveOutList};
    } else if (places.root && places.root->folder) {
        conditions.user = dos::otherOwnerOf(places.root->folder.get());
    }
    return conditions;
}

// After ARJ's success: the restored tree, or the new set, must be on the disk before success is
// said. A backup's set then takes the old one's place.
void settleSuccess(JobKind kind, const JobPlaces& places, std::optional<dos::NewSet>& set,
                   std::vector<std::string>& causes) {
    if (kind == JobKind::Restore) {
        if (places.root) dos::syncFileSystemOf(*places.root);
        return;
    }
    if (!set) return;
    if (!set->mediaWhole()) {
        causes.push_back("A medium of the set on " + targetName() +
                         " was taken away before its volumes were in place; the set is not whole.");
        throw dos::DosError(dos::kDeviceIoError, "a medium of the set was lost");
    }
    try {
        set->swapIn();
    } catch (const dos::DosError& error) {
        causes.push_back("The new set on " + targetName() + " could not be synced and put in place (error " +
                         std::to_string(error.number()) + ").");
        throw;
    }
}

// What ARJ made of one run, and what the tree did meanwhile.
struct ArchiverRun {
    const Outcome* outcome = nullptr;
    int signal = 0;     // the signal that ended ARJ, or 0
    TreeChange change;  // what it stores that changed meanwhile
};

ArchiverRun runOnce(JobKind kind, const JobPlaces& places, std::optional<dos::NewSet>& set, const TreeSurvey& survey,
                    std::vector<std::string>& causes) {
    prepareTarget(kind, set, causes);
    dos::ArchiverConditions conditions = archiverConditions(kind, places, survey);
    if (set) conditions.onMountChange = [&set](pid_t archiver) { set->mediaChanged(archiver); };
    const timespec started = dos::fileClockNow();
    ArchiverRun run;
    {
        ArchiverConditionsFor forThisJob(std::move(conditions));
        run.outcome = &outcomeNamed(runArchiver(kind, places.rootIdentity));
    }
    // A crash is no outcome of ARJ's, whatever error level the batch made of it.
    run.signal = dos::lastProgramSignal();
    if (run.signal != 0) {
        run.outcome = &outcomeNamed("FATAL");
        causes.push_back("ARJ was ended by " + dos::signalName(run.signal) + ".");
    }
    // What changed meanwhile matters to a success, which then holds it torn, and to a fatal error,
    // which a file that went away after ARJ had listed its folder explains.
    const bool succeeded = run.outcome->status == exit_status::kSuccess;
    const bool failed = run.outcome == &outcomeNamed("FATAL");
    if (kind == JobKind::Backup && places.root && places.root->folder && run.signal == 0 && (succeeded || failed))
        run.change = treeChange(*places.root, started, survey);
    if (run.change.name && succeeded)
        causes.push_back(*run.change.name + " changed while ARJ read the tree, so the new set may not hold it whole.");
    if (run.change.name && failed && run.change.namesChanged)
        causes.push_back(*run.change.name + " changed while ARJ read the tree, and ARJ could not finish.");
    return run;
}

Step runJob(JobKind kind) {
    JobPlaces places;
    takeJobPlaces(kind, places);
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    console::paintScreen(console::screens::handOver, 0);
    console::plainLine("Program execution will now be passed on to ARJ");
    const bool backup = kind == JobKind::Backup;
    const bool walksTree = backup && places.root && places.root->folder;
    // What would make the whole set wrong ends a backup here, before its log entry and before ARJ;
    // what ARJ would not store or bring back is left out.
    TreeSurvey survey;
    if (walksTree) {
        survey = surveyTree(*places.root);
        if (survey.refusal) {
            const Outcome& fatal = outcomeNamed("FATAL");
            noteRunEnd(fatal.word, *survey.refusal);
            return next(showCompletion, std::string(fatal.message), fatal.status,
                        std::vector<std::string>{*survey.refusal, setKept()});
        }
    }
    // The log goes into the root directory the job holds; a root path that names none fails here,
    // through the armed trap, before anything is written.
    const dos::FileNumber log = trapped([&places] {
        return places.root ? dos::openForAppendIn(*places.root, "BACKUP.LOG")
                           : dos::openForAppend(g_runSettings.rootPath + "\\BACKUP.LOG");
    });
    // From the header on, every end of the job closes its entry and shows an outcome.
    const Outcome* outcome = nullptr;
    std::vector<std::string> causes;
    std::optional<dos::NewSet> set;
    bool swapped = false;
    try {
        writeLogLine(log, kLogRule);
        writeLogLine(log, "   ******** Tallowcap version 5.0 by Quenmarl ********");
        writeLogLine(log, std::string(backup ? "   Backup" : "   Restore") + " operation was started at " + stamp());
        writeLogLine(log, "   ARJ invoked.");
        ArchiverRun run = runOnce(kind, places, set, survey, causes);
        // A file that went away after ARJ listed its folder leaves no archive at all: where a folder's
        // stored names changed, ARJ reads the tree once more, after a walk of its own.
        bool ranAgain = false;
        if (run.change.namesChanged && run.outcome == &outcomeNamed("FATAL")) {
            survey = surveyTree(*places.root);
            if (survey.refusal) {
                causes.push_back(*survey.refusal);
            } else {
                causes.push_back("ARJ was run once more, on the tree as it was then.");
                ranAgain = true;
                set.reset();
                run = runOnce(kind, places, set, survey, causes);
            }
        }
        causes.insert(causes.begin(), survey.leftOut.begin(), survey.leftOut.end());
        outcome = run.outcome;
        // A file that changed while ARJ read it may be stored torn: the set is not taken for a whole one.
        if (outcome->status == exit_status::kSuccess && run.change.name) outcome = &outcomeNamed("WARNING");
        if (outcome->status == exit_status::kSuccess) {
            settleSuccess(kind, places, set, causes);
            swapped = backup;
            // The set holds the tree as it was, but not all of it, or not at the first reading.
            if (ranAgain || !survey.leftOut.empty()) outcome = &outcomeNamed("WARNING");
        }
    } catch (const dos::DosError& error) {
        outcome = &outcomeForError(error.number());
    } catch (const dos::ProgramEnd& end) {
        if (end.signal != 0) reportEndedBySignal(log, kind, end.signal);
        throw;
    }
    if (set && !swapped) {
        causes.push_back(set->mediaChangedOnce()
                             ? "Media were changed on " + targetName() + ": the earlier ones hold this job's volumes."
                             : setKept());
    }
    set.reset();
    return report(log, outcome, std::move(causes));
}

}  // namespace

Step backupJob() { return runJob(JobKind::Backup); }
Step restoreJob() { return runJob(JobKind::Restore); }

Step showCompletion(std::string message, int status, std::vector<std::string> causes) {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    console::paintScreen(console::screens::completion, 482);
    console::locate(12, static_cast<int>(80 - message.size()) / 2);
    console::setColor(console::Colour::BrightWhite, console::Colour::Cyan);
    console::printLine(message);
    // What the job found, below the screen's picture, where it stays on the terminal after the end;
    // read as plain lines, it comes before the outcome.
    int row = 21;
    console::setColor(console::Colour::White, console::Colour::Black);
    for (const std::string& cause : causes) {
        for (const std::string& line : wrapToWidth(cause, 80)) {
            if (row > 24) break;
            console::locate(row++, 1);
            console::printText(line);
        }
        console::plainLine(cause);
    }
    console::plainLine(message);
    console::setColor(console::Colour::BrightWhite, console::Colour::Cyan);
    anyKeyPrompt(15, console::Colour::Blue);
    console::setColor(console::Colour::White, console::Colour::Black);
    console::locate(row, 1);
    dos::endProgram(status);
}

}  // namespace tallowcap
