// A job: the hand-over screen, the log header, the archiver, one outcome report, the completion
// screen. Every job ends the program.
#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/any_key_prompt.h"
#include "common/ellipsis.h"
#include "common/exit_status.h"
#include "common/run_mode.h"
#include "common/run_report.h"
#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/screens/screens.h"
#include "jobs/archiver.h"
#include "jobs/archiver_listing.h"
#include "jobs/jobs.h"
#include "jobs/tree_findings.h"
#include "platform/backup_set.h"
#include "platform/child_process.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/target_check.h"
#include "platform/tree_walk.h"

namespace tallowcap {
namespace {

const std::string kLogRule(78, '\xC4');

// How a job ended, one of six; the result word names one only where ARJ's exit code is read.
enum class Result { Fatal, NoMemory, Warning, DiskFull, BadCommand, Success };

struct Outcome {
    Result result;
    std::string_view word;
    std::string_view heading;
    std::vector<std::string_view> details;  // what ARJ's exit code means, said only when it does
    std::string_view message;
    int status;  // the program's exit status
};

// In the order the result word is compared. Only ALLOK is a success: a word that is none of these
// (an empty one, a missing one, any other text) did not come from ARJ's exit code, and is reported
// as the fatal error it is.
const std::array<Outcome, 6> kOutcomes = {{
    {Result::Fatal,
     "FATAL",
     "Backup operation completed with errors.",
     {"ARJ reported a FATAL error!"},
     "FATAL error encountered!",
     exit_status::kFatal},
    {Result::NoMemory,
     "NOMEM",
     "Backup operation completed with possible errors.",
     {"Not enough memory for operation."},
     "Not enough memory for operation.",
     exit_status::kNoMemory},
    {Result::Warning,
     "WARNING",
     "Backup operation completed with possible errors.",
     {"The operation was either canceled, or ARJ could not", "find its needed file(s)."},
     "Operation canceled, or needed file(s) was not found.",
     exit_status::kWarning},
    {Result::DiskFull,
     "DSKFULL",
     "Backup operation completed with errors.",
     {"ARJ reported a disk full and/or disk write error."},
     "Disk full and/or disk write error.",
     exit_status::kDiskFull},
    {Result::BadCommand,
     "BADCOMN",
     "Backup operation completed with errors.",
     {"You have supplied an  invalid command line  parameter.",
      "Please look this over, correct any errors then restart", "this program to make a valid backup."},
     "Invalid command line parameters.",
     exit_status::kBadCommand},
    {Result::Success,
     "ALLOK",
     "Backup operation successfully completed!",
     {"No errors were encountered."},
     "Operation successfully completed with no errors.",
     exit_status::kSuccess},
}};

const Outcome& outcomeOf(Result result) {
    for (const Outcome& outcome : kOutcomes)
        if (outcome.result == result) return outcome;
    return kOutcomes.front();
}

// The one place a result word is read.
Result resultOfWord(std::string_view word) {
    for (const Outcome& outcome : kOutcomes)
        if (outcome.word == word) return outcome.result;
    return Result::Fatal;
}

// A file operation of the job that failed after the log header: a full disk or a write error is
// what DSKFULL reports; anything else kept the job from learning ARJ's outcome, a fatal error.
Result resultOfError(int number) {
    return number == dos::kDiskFull || number == dos::kDeviceIoError ? Result::DiskFull : Result::Fatal;
}

// A failure's cause as the system gives it: the file and the reason, and the error's number.
std::string why(const dos::DosError& error) {
    return std::string(error.what()) + " (error " + std::to_string(error.number()) + ")";
}

void writeLogLine(dos::FileNumber log, std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    dos::writeText(log, bytes);
}

std::string logNotWritten() { return "BACKUP.LOG in " + g_runSettings.rootPath + " could not be written to the disk."; }

std::string stamp() { return console::timeText() + " on " + console::dateText(); }

// The header of a job's entry; "ARJ invoked." only where ARJ is about to run.
void writeHeader(dos::FileNumber log, JobKind kind, bool invoked) {
    writeLogLine(log, kLogRule);
    writeLogLine(log, "   ******** Tallowcap version 5.0 by Quenmarl ********");
    writeLogLine(log, std::string(kind == JobKind::Backup ? "   Backup" : "   Restore") + " operation was started at " +
                          stamp());
    if (invoked) writeLogLine(log, "   ARJ invoked.");
}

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

// What ended the job, for a scheduled run's report: its outcome, the causes the job found, and
// ARJ's own messages.
void noteJobEnd(const Outcome& outcome, const std::vector<std::string>& causes,
                const std::vector<std::string>& archiverMessages = {}) {
    noteRunEnd(outcome.word, outcome.message);
    for (const std::string& line : archiverMessages) noteCause(line);
    for (const std::string& cause : causes) noteCause(cause);
}

// The trailer and the completion screen. `byArchiver`: the outcome is what ARJ's exit code said, so
// its fixed details stand in the log; an outcome the job found itself (before ARJ, or in what ARJ
// left) is told by its causes alone, never put down to ARJ.
Step report(dos::FileNumber log, Result result, bool byArchiver, std::vector<std::string> causes,
            const std::vector<std::string>& archiverMessages = {}) {
    const Outcome* outcome = &outcomeOf(result);
    const std::vector<std::string_view> none;
    if (!writeTrailer(log, outcome->heading, byArchiver || causes.empty() ? outcome->details : none, causes) &&
        outcome->result == Result::Success) {
        // A success is said only once its record is on the disk too.
        outcome = &outcomeOf(Result::DiskFull);
        causes.push_back(logNotWritten());
    }
    noteJobEnd(*outcome, causes, archiverMessages);
    return next(showCompletion, std::string(outcome->message), outcome->status, std::move(causes));
}

// A job ended by a signal still closes its entry, so the log never ends in a header alone.
void reportEndedBySignal(dos::FileNumber log, JobKind kind, int signal, const std::vector<std::string>& causes) {
    const bool backup = kind == JobKind::Backup;
    const std::string heading = std::string(backup ? "Backup" : "Restore") + " operation was ended by " +
                                dos::signalName(signal) + " before ARJ finished.";
    const std::string detail =
        std::string("ARJ was stopped; the ") + (backup ? "backup" : "restore") + " is not complete.";
    writeTrailer(log, heading, {detail}, causes);
    noteRunEnd(dos::signalName(signal), heading + " " + detail);
    for (const std::string& cause : causes) noteCause(cause);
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
        {targetDrive() ? dos::folderIdentity(targetDrive()->top()) : std::nullopt, targetName()},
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
            case dos::DirectoryLock::Result::Unusable: {
                const std::string why = " " + lock.why() + ", hit a key to end.";
                const std::string lead = "No job can be locked: ";
                // The folder's name takes the room the screen's line leaves it.
                const std::size_t room = std::max<std::size_t>(12, 78 - lead.size() - why.size());
                endWithMessage(lead + fitWithEllipsis(lock.lockFolderPath().string(), room) + why,
                               lead + "the lock folder " + lock.lockFolderPath().string() + " " + lock.why() + ".",
                               exit_status::kEndedByError);
            }
            case dos::DirectoryLock::Result::NoFolder:
                break;  // looked up as an identity: always a folder
        }
        held.push_back(*place.folder);
    }
}

// Whether the target is a drive letter that is mapped to a host folder.
bool targetMapped() {
    const std::optional<dos::DriveLetter> drive = targetDrive();
    return drive && drive->mapped();
}

char targetLetter() { return targetDrive()->letter(); }

// Whole nights between two moments, as the calendar counts them where the program runs.
int nightsBetween(std::time_t earlier, std::time_t later) {
    std::tm a{}, b{};
    ::localtime_r(&earlier, &a);
    ::localtime_r(&later, &b);
    a.tm_hour = b.tm_hour = 12;
    a.tm_min = b.tm_min = a.tm_sec = b.tm_sec = 0;
    a.tm_isdst = b.tm_isdst = -1;
    return static_cast<int>((std::mktime(&b) - std::mktime(&a) + 43200) / 86400);
}

// What a night that put no new set in place says of the set on the target: that it stays (where
// there was one), when it was made and how many nights ago, and, after three such nights in a row,
// that first.
std::vector<std::string> setStays(bool there, const std::optional<dos::SetRecord>& record) {
    if (!there) return {"No set was on " + targetName() + " before, and none was made."};
    std::vector<std::string> lines = {"The set already on " + targetName() + " was left as it was."};
    if (!record) return lines;
    const std::time_t made = record->made.tv_sec;
    const int nights = nightsBetween(made, std::time(nullptr));
    const std::string ago = nights <= 0   ? "earlier the same day"
                            : nights == 1 ? "1 night ago"
                                          : std::to_string(nights) + " nights ago";
    lines.push_back("It was made at " + console::timeTextOf(made) + " on " + console::dateTextOf(made) + ", " + ago +
                    ".");
    if (record->nightsWithout >= 3)
        lines.insert(lines.begin(), "No new set has been put in place on " + targetName() + " for " +
                                        std::to_string(record->nightsWithout) + " nights in a row.");
    return lines;
}

// The same, read from the target as it stands.
std::vector<std::string> setStaysOnTarget() {
    const dos::SetOnTarget set = dos::setOnTarget(targetLetter(), std::string(kSetStem));
    return setStays(set.there, set.record);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

// What makes the whole night a lie, found before the log entry and before ARJ: the tree (nothing to
// back up, what ARJ could not store) and the target (the tree itself, inside it or holding it; for a
// scheduled run, the bare folder where a medium belongs). The lines that say so.
// The walk's survey of the tree is kept for the job: what it leaves out, the names that do not show
// as they stand (to read ARJ's listing of them), what each folder's stored names were.
std::vector<std::string> refusedBeforeArchiver(const JobPlaces& places, TreeSurvey& survey) {
    if (!places.root || !places.root->folder) return {};
    survey = surveyTree(*places.root);
    if (survey.refusal) {
        std::vector<std::string> lines = {*survey.refusal};
        if (targetMapped()) append(lines, setStaysOnTarget());
        return lines;
    }
    if (!targetMapped()) return {};  // the archiver's line says what is wrong with it
    const dos::UniqueFd state = dos::userStateFolder();
    const dos::TargetFinding t = dos::checkTarget(targetLetter(), places.root->folder.get(),
                                                  g_answers == Answers::ByTheProgram, state ? state.get() : -1);
    const std::string target = targetName() + " (" + t.target.string() + ")";
    const std::string root = "the root directory " + g_runSettings.rootPath;
    switch (t.kind) {
        case dos::TargetFinding::Kind::None:
            return {};
        case dos::TargetFinding::Kind::IsTheTree:
            return {target + " is " + root +
                    " itself: ARJ would read its own volumes. Choose a target outside the tree."};
        case dos::TargetFinding::Kind::InTheTree:
            return {target + " lies inside " + root +
                    ": ARJ would read its own volumes. Choose a target outside the tree."};
        case dos::TargetFinding::Kind::HoldsTheTree:
            return {target + " holds " + root +
                    ": a set there would lie beside the tree it is to keep. Choose a target "
                    "outside the tree."};
        case dos::TargetFinding::Kind::NoMedium:
            return {"No medium is mounted at " + t.mountPoint.string() + ", where " +
                    (t.fromFstab ? std::string("/etc/fstab mounts one") : "the last good night's set went") + ", so " +
                    targetName() + " is the bare folder of the host's disk; nothing was written."};
    }
    return {};
}

// The job's log, in the root directory the job holds; a root path that names none fails here,
// through the armed trap, before anything is written.
dos::FileNumber openLog(const JobPlaces& places) {
    return trapped([&places] {
        return places.root ? dos::openForAppendIn(*places.root, "BACKUP.LOG")
                           : dos::openForAppend(g_runSettings.rootPath + "\\BACKUP.LOG");
    });
}

// A night refused before ARJ still has its entry: the header without "ARJ invoked.", the trailer
// with what refused it. The hand-over screen is not shown, as ARJ does not run.
Step refusedNight(const JobPlaces& places, JobKind kind, std::vector<std::string> lines,
                  Result result = Result::Fatal) {
    const dos::FileNumber log = openLog(places);
    try {
        writeHeader(log, kind, false);
    } catch (const dos::DosError&) {
        lines.push_back(logNotWritten());
    }
    return report(log, result, false, std::move(lines));
}

// A backup writes its set apart; the set already on the target stays as it is until the new one is
// whole. A restore first finishes a swap-in an earlier job left half-way. A target that cannot take
// what the job must write there is a disk write error.
void prepareTarget(JobKind kind, std::optional<dos::NewSet>& set, std::vector<std::string>& causes) {
    if (!targetMapped()) return;
    const bool backup = kind == JobKind::Backup;
    try {
        if (backup) {
            set.emplace(targetLetter(), std::string(kSetStem), dos::KeepRule{g_keepEarlier});
            set->makeRoom();
        } else {
            dos::settleSet(targetLetter(), std::string(kSetStem));
        }
    } catch (const dos::DosError& error) {
        causes.push_back((backup ? "No new set could be made on " : "The set on ") + targetName() +
                         (backup ? ": " : " could not be made whole: ") + why(error) + ".");
        // A target that cannot take what the job must write there is a disk write error.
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

// The room one more volume needs: the volume size, or, where ARJ sizes its volumes itself, the size
// of the set the target held. 0 when it cannot be told.
std::uint64_t roomForAVolume(const dos::NewSet& set) {
    const std::string& size = g_runSettings.volumeSize;
    if (!size.empty() && size.find_first_not_of("0123456789") == std::string::npos && size.size() <= 6)
        return std::stoull(size) * 1024;
    return set.heldSize();
}

// After ARJ failed: whether the target had no room for what ARJ was writing (ARJ's own words for it
// vary, and a full target often ends it with a fatal error).
bool targetFull(const dos::NewSet& set) {
    const std::uint64_t need = roomForAVolume(set);
    try {
        return need > 0 && set.freeRoom() < need;
    } catch (const dos::DosError&) {
        return false;
    }
}

std::string inKiB(std::uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; }

// A backup's new set after ARJ's success: read back from the medium and proven whole, and only then
// put in place of the current one. The result when it is no success, with its cause.
std::optional<Result> proveAndPlace(dos::NewSet& set, const timespec& started, bool unchanged,
                                    std::vector<std::string>& causes) {
    if (!set.mediaWhole()) {
        causes.push_back(set.mediaFault());
        return Result::DiskFull;
    }
    try {
        set.checkHeld();
    } catch (const dos::DosError& error) {
        causes.push_back("The new set on " + targetName() + " was not put in place: " + error.what() + ".");
        return Result::Fatal;
    }
    const dos::SetMedium& medium = set.medium();
    std::optional<std::string> fault;
    try {
        medium.sync();
        fault = chainFault(medium, set.firstVolumeHere(), true);
        if (!fault && set.changedMedia()) {
            if (std::optional<std::string> bad = medium.readBack())
                fault = "The new set on " + targetName() + " is not whole: " + *bad + ".";
        } else if (!fault) {
            medium.dropCachedPages();
            fault = archiverTestFault();
        }
    } catch (const dos::DosError& error) {
        causes.push_back("The new set on " + targetName() + " could not be read back: " + why(error) + ".");
        return resultOfError(error.number());
    }
    if (fault) {
        causes.push_back(*fault);
        return Result::Fatal;
    }
    try {
        set.swapIn(dos::SetRecord{started, unchanged, 0});
    } catch (const dos::DosError& error) {
        causes.push_back("The new set on " + targetName() + " could not be put in place: " + why(error) + ".");
        return resultOfError(error.number());
    }
    if (const dos::UniqueFd state = dos::userStateFolder()) dos::rememberMedium(set.targetFolder(), state.get());
    return std::nullopt;
}

// One run of the archiver for the job, and what the tree did meanwhile: what it stores that changed
// matters to a success, which may hold it torn, and to a fatal error, which a file that went away
// after ARJ had listed its folder explains.
struct ArchiverRun {
    std::string word;
    timespec started{};
    TreeChange change;
};

ArchiverRun runArchiverOnce(JobKind kind, const JobPlaces& places, std::optional<dos::NewSet>& set,
                            const TreeSurvey& survey, dos::ProgramOutput* listing) {
    dos::ArchiverConditions conditions = archiverConditions(kind, places, survey);
    if (set) conditions.onMountChange = [&set](pid_t archiver) { set->onMountTableChange(archiver, chainFault); };
    conditions.output = listing;
    ArchiverRun run;
    run.started = dos::fileClockNow();
    {
        ArchiverConditionsFor forThisJob(std::move(conditions));
        run.word = runArchiver(kind, places.rootIdentity);
    }
    const bool walked = kind == JobKind::Backup && places.root && places.root->folder;
    if (walked && dos::lastProgramSignal() == 0 && (run.word == "ALLOK" || run.word == "FATAL"))
        run.change = treeChange(*places.root, run.started, survey);
    return run;
}

// What a job's steps share, from its places on.
struct Job {
    explicit Job(JobKind k) : kind(k) {}
    JobKind kind;
    JobPlaces places;
    TreeSurvey survey;  // a backup's look at its tree before ARJ
    std::optional<dos::NewSet> set;
    std::vector<std::string> causes;
    bool placed = false;  // a backup's new set is in place

    bool backup() const { return kind == JobKind::Backup; }
};

// How a job ends: its result, and whether that is what ARJ's exit code said.
struct Ending {
    Result result = Result::Fatal;
    bool byArchiver = false;
    void found(Result r) { result = r, byArchiver = false; }
};

// What a night that put no new set in place says of the set on the target.
std::vector<std::string> whatStays(Job& job) {
    if (!job.backup() || !targetMapped() || job.placed) return {};
    if (job.set && job.set->changedMedia())
        return {"Media were changed on " + targetName() +
                ": the earlier media hold this job's first volumes, and the sets they held before in their "
                "backup.kept."};
    if (job.set) return setStays(job.set->hadSet(), job.set->countNightWithout());
    return setStaysOnTarget();
}

// ARJ's runs for the job: once, and again where the target had no room (the oldest earlier set that
// may go making room) or a file went away after ARJ listed its folder (ARJ then keeps no archive
// at all, and reads the tree once more after a walk of the job's own). `ranAgain` says the second.
ArchiverRun runArchiverForJob(Job& job, dos::ProgramOutput* listing, bool& ranAgain) {
    for (bool again = false;; again = true) {
        if (again) prepareTarget(job.kind, job.set, job.causes);
        ArchiverRun run = runArchiverOnce(job.kind, job.places, job.set, job.survey, listing);
        const bool endedByItself = dos::lastProgramSignal() == 0 && dos::lastProgramKeptStoppedBy() == 0;
        dos::NewSet* set = job.set ? &*job.set : nullptr;
        if (set && run.word != "ALLOK" && endedByItself && set->mediaWhole() && !set->changedMedia() &&
            targetFull(*set) && set->removeOldestEarlier()) {
            console::plainLine(targetName() +
                               " had no room for the new set: its oldest earlier set was removed, and ARJ runs "
                               "again.");
            job.set.reset();
            continue;
        }
        if (!ranAgain && run.word == "FATAL" && endedByItself && run.change.namesChanged) {
            job.causes.push_back(*run.change.name + " changed while ARJ read the tree, and ARJ could not finish.");
            job.survey = surveyTree(*job.places.root);
            if (job.survey.refusal) {
                job.causes.push_back(*job.survey.refusal);
                return run;
            }
            job.causes.push_back("ARJ was run once more, on the tree as it was then.");
            ranAgain = true;
            job.set.reset();
            continue;
        }
        return run;
    }
}

// ARJ's outcome as the job reports it: its result word, unless the job knows better (an ARJ ended by
// a signal or kept stopped, a medium lost, a target without room).
Ending endingOf(Job& job, const ArchiverRun& run) {
    Ending ending{resultOfWord(run.word), true};
    if (const int stop = dos::lastProgramKeptStoppedBy(); stop != 0) {
        ending.found(Result::Fatal);
        job.causes.push_back("ARJ was kept stopped by " + dos::signalName(stop) + ", so it was ended after " +
                             std::to_string(dos::kStoppedBoundSeconds) + " seconds.");
    } else if (const int signal = dos::lastProgramSignal(); signal != 0) {
        // A crash is no outcome of ARJ's, whatever error level the batch made of it.
        ending.found(Result::Fatal);
        job.causes.push_back("ARJ was ended by " + dos::signalName(signal) + ".");
    }
    if (job.set && !job.set->mediaWhole()) {
        job.causes.push_back(job.set->mediaFault());
        ending.found(Result::DiskFull);
    } else if (job.set && ending.result != Result::Success && ending.byArchiver && targetFull(*job.set)) {
        job.causes.push_back(targetName() + " has no room for the new set beside the sets it must keep: " +
                             inKiB(job.set->freeRoom()) + " free, and a volume needs " +
                             inKiB(roomForAVolume(*job.set)) + ". Make room on it, or use a larger medium.");
        ending.found(Result::DiskFull);
    }
    return ending;
}

// After ARJ's success. A backup's set is proven whole and put in place: a file that changed while
// ARJ read it may be stored torn, but the night's set is the current one all the same, and the last
// unchanged night's set stays beside it; a set that leaves something out holds the tree as it was,
// but not all of it. Either is a warning. A restore's tree is synced.
void finishSuccess(Job& job, const ArchiverRun& run, bool ranAgain, Ending& ending) {
    if (!job.backup()) {
        if (job.places.root) dos::syncFileSystemOf(*job.places.root);
        return;
    }
    if (!job.set) return;
    if (run.change.name)
        job.causes.push_back(*run.change.name +
                             " changed while ARJ read the tree, so the new set may not hold it whole.");
    const bool unchanged = !run.change.name && !ranAgain;
    if (const std::optional<Result> failed = proveAndPlace(*job.set, run.started, unchanged, job.causes)) {
        ending.found(*failed);
        return;
    }
    job.placed = true;
    if (!unchanged || !job.survey.leftOut.empty()) ending.found(Result::Warning);
}

// The ARJ listing's reader: made safe for the terminal, or summed up for a report.
std::unique_ptr<dos::ProgramOutput> listingFor(const TreeSurvey& survey, ListingAccount& account) {
    const ListingFor use = !reporting()       ? ListingFor::Terminal
                           : reportingWhole() ? ListingFor::WholeReport
                                              : ListingFor::Report;
    return listingReader(use, survey.oddNames, &account);
}

Step runJob(JobKind kind) {
    Job job(kind);
    takeJobPlaces(kind, job.places);
    if (job.backup())
        if (std::vector<std::string> refusal = refusedBeforeArchiver(job.places, job.survey); !refusal.empty())
            return refusedNight(job.places, kind, std::move(refusal));
    // The set on the target made ready (a backup's new set's folder, what an earlier job left
    // settled): a target that cannot take it gets no further than its log entry.
    try {
        prepareTarget(kind, job.set, job.causes);
    } catch (const dos::DosError&) {
        if (job.backup()) append(job.causes, whatStays(job));
        return refusedNight(job.places, kind, std::move(job.causes), Result::DiskFull);
    }
    // A restore's set and destination are checked and held from here to ARJ's end.
    RestoreHold restorePlaces;
    if (!job.backup())
        if (std::optional<std::string> refusal = holdRestorePlaces(job.places.root, restorePlaces))
            return refusedNight(job.places, kind, {*refusal});
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    console::paintScreen(console::screens::handOver, 0);
    console::plainLine("Program execution will now be passed on to ARJ");
    ListingAccount account;
    const std::unique_ptr<dos::ProgramOutput> listing = listingFor(job.survey, account);
    const dos::FileNumber log = openLog(job.places);
    // From the header on, every end of the job closes its entry and shows an outcome.
    Ending ending;
    try {
        writeHeader(log, kind, true);
        bool ranAgain = false;
        const ArchiverRun run = runArchiverForJob(job, listing.get(), ranAgain);
        // What the set leaves out comes first.
        job.causes.insert(job.causes.begin(), job.survey.leftOut.begin(), job.survey.leftOut.end());
        if (reporting() && !reportingWhole())
            for (const std::string& line : account.summary()) console::plainLine(line);
        ending = endingOf(job, run);
        if (ending.result == Result::Success) finishSuccess(job, run, ranAgain, ending);
    } catch (const dos::DosError& error) {
        ending.found(resultOfError(error.number()));
        if (job.causes.empty()) job.causes.push_back(why(error) + ".");
    } catch (const dos::ProgramEnd& end) {
        if (end.signal != 0) reportEndedBySignal(log, kind, end.signal, whatStays(job));
        throw;
    }
    append(job.causes, whatStays(job));
    job.set.reset();
    return report(log, ending.result, ending.byArchiver, std::move(job.causes), account.messages());
}

}  // namespace

Step backupJob() { return runJob(JobKind::Backup); }
Step restoreJob() { return runJob(JobKind::Restore); }

Step showCompletion(std::string message, int status, std::vector<std::string> causes) {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    console::paintScreen(console::screens::completion, 482);
    console::locate(12, centredColumn(message.size()));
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
        // A report has the causes at its head already.
        if (!reporting()) console::plainLine(cause);
    }
    console::plainLine(message);
    console::setColor(console::Colour::BrightWhite, console::Colour::Cyan);
    anyKeyPrompt(15, console::Colour::Blue);
    console::setColor(console::Colour::White, console::Colour::Black);
    console::locate(row, 1);
    dos::endProgram(status);
}

}  // namespace tallowcap
