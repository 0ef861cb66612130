// A job: the hand-over screen, the log header, the archiver, one outcome report, the completion
// screen. Every job ends the program.
#include <signal.h>

#include <array>
#include <cstring>
#include <vector>

#include "common/any_key_prompt.h"
#include "common/ellipsis.h"
#include "common/root_probe.h"
#include "common/run_settings.h"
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
    std::string_view word;  // empty: the report for every other word
    std::string_view heading;
    std::vector<std::string_view> details;
    std::string_view message;
};

// In the order the result word is compared; the last row takes every other word.
const std::array<Outcome, 6> kOutcomes = {{
    {"FATAL", "Backup operation completed with errors.", {"ARJ reported a FATAL error!"},
     "FATAL error encountered!"},
    {"NOMEM", "Backup operation completed with possible errors.", {"Not enough memory for operation."},
     "Not enough memory for operation."},
    {"WARNING", "Backup operation completed with possible errors.",
     {"The operation was either canceled, or ARJ could not", "find its needed file(s)."},
     "Operation canceled, or needed file(s) was not found."},
    {"DSKFULL", "Backup operation completed with errors.",
     {"ARJ reported a disk full and/or disk write error."}, "Disk full and/or disk write error."},
    {"BADCOMN", "Backup operation completed with errors.",
     {"You have supplied an  invalid command line  parameter.",
      "Please look this over, correct any errors then restart", "this program to make a valid backup."},
     "Invalid command line parameters."},
    {"", "Backup operation successfully completed!", {"No errors were encountered."},
     "Operation successfully completed with no errors."},
}};

// A line reaches the log through the armed trap in a job's normal course, and directly at an end by
// a signal, when nothing is retried or asked any more.
enum class LogWrite { Trapped, Direct };

void writeLogLine(dos::FileNumber log, std::string_view line, LogWrite how = LogWrite::Trapped) {
    std::string bytes(line);
    bytes += "\r\n";
    if (how == LogWrite::Direct) {
        dos::writeText(log, bytes);
    } else {
        trapped([&] { dos::writeText(log, bytes); });
    }
}

std::string stamp() { return console::timeText() + " on " + console::dateText(); }

// The trailer of a job's entry: a rule, the heading, an empty line, the details, an empty line, the
// closing time, a rule.
void writeTrailer(dos::FileNumber log, std::string_view heading, const std::vector<std::string_view>& details,
                  LogWrite how = LogWrite::Trapped) {
    writeLogLine(log, kLogRule, how);
    writeLogLine(log, heading, how);
    writeLogLine(log, "", how);
    for (std::string_view detail : details) writeLogLine(log, detail, how);
    writeLogLine(log, "", how);
    writeLogLine(log, "Log file closed at " + stamp() + ".", how);
    writeLogLine(log, kLogRule, how);
}

[[noreturn]] void report(dos::FileNumber log, const Outcome& outcome) {
    writeTrailer(log, outcome.heading, outcome.details);
    trapped([log] { dos::closeFile(log); });
    showCompletion(std::string(outcome.message));
}

const Outcome& outcomeFor(const std::string& word) {
    for (const Outcome& outcome : kOutcomes)
        if (outcome.word == word) return outcome;
    return kOutcomes.back();
}

// A job ended by SIGTERM or SIGHUP still closes its entry, so the log never ends in a header alone.
void reportEndedBySignal(dos::FileNumber log, JobKind kind, int signal) {
    const bool backup = kind == JobKind::Backup;
    const char* name = sigabbrev_np(signal);
    const std::string heading = std::string(backup ? "Backup" : "Restore") + " operation was ended by " +
                                (name ? std::string("SIG") + name : "a signal") + " before ARJ finished.";
    const std::string detail = std::string("ARJ was stopped; the ") + (backup ? "backup" : "restore") +
                               " is not complete.";
    try {
        writeTrailer(log, heading, {detail}, LogWrite::Direct);
        dos::closeFile(log);
    } catch (const dos::DosError&) {
        // Ending anyway: what could not be written is lost, what was written stays.
    }
}

[[noreturn]] void runJob(JobKind kind) {
    // Two jobs on one root directory would delete each other's scratch files: the second one stops
    // before it writes anything.
    dos::DirectoryLock lock;
    if (!lock.take(rootDirectoryName()))
        endWithMessage("Another job is running on " + fitWithEllipsis(runSettings.rootPath, 36) +
                       ", hit a key to end.");
    console::setColor(console::White, console::Black);
    console::clearScreen();
    console::paintScreen(console::screens::handOver, 0);
    const dos::FileNumber log =
        trapped([] { return dos::openForAppend(runSettings.rootPath + "\\BACKUP.LOG"); });
    std::string word;
    try {
        writeLogLine(log, kLogRule);
        writeLogLine(log, "   ******** Tallowcap version 5.0 by Quenmarl ********");
        writeLogLine(log, std::string(kind == JobKind::Backup ? "   Backup" : "   Restore") +
                              " operation was started at " + stamp());
        writeLogLine(log, "   ARJ invoked.");
        word = runArchiver(kind);
    } catch (const dos::ProgramEnd& end) {
        if (end.signal != 0) reportEndedBySignal(log, kind, end.signal);
        throw;
    }
    report(log, outcomeFor(word));
}

}  // namespace

void backupJob() { runJob(JobKind::Backup); }
void restoreJob() { runJob(JobKind::Restore); }

void showCompletion(const std::string& message) {
    console::setColor(console::White, console::Black);
    console::clearScreen();
    console::paintScreen(console::screens::completion, 482);
    console::locate(12, static_cast<int>(80 - message.size()) / 2);
    console::setColor(console::BrightWhite, console::Cyan);
    console::printLine(message);
    anyKeyPrompt(15, console::Blue);
    console::setColor(console::White, console::Black);
    console::locate(21, 1);
    dos::endProgram(0);
}


}  // namespace tallowcap
