#include "flow/program.h"

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"
#include "common/run_mode.h"
#include "common/run_report.h"
#include "common/scratch_files.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/answering_backend.h"
#include "console/console.h"
#include "console/plain_backend.h"
#include "console/terminal_backend.h"
#include "platform/child_process.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace tallowcap {
namespace {

constexpr std::string_view kHelpText =
    "Usage: tallowcap                     interactive: credits, then the main menu\n"
    "       tallowcap ROOT DRIVE SIZE     unattended backup of ROOT onto DRIVE\n"
    "       tallowcap --yes [--full-report] ROOT DRIVE SIZE\n"
    "                                     the same, answered: for cron and timers\n"
    "       tallowcap --help | --version\n"
    "  --keep N before the rest keeps N earlier nights' sets beside the current one\n"
    "  on the target (default: as many as it has room for)\n"
    "\n"
    "  ROOT   the DOS path of the tree to back up, e.g. 'C:\\WC30' (quoted)\n"
    "  DRIVE  the letter of the target drive, e.g. A\n"
    "  SIZE   360, 720, 1200 or 1440 (kilobytes per volume), or AUTO\n"
    "\n"
    "Without a terminal, --yes prints a report that first says how the run ended and\n"
    "why; ARJ's listing is summed up in it, or given whole with --full-report.\n"
    "\n"
    "TALLOWCAP_DRIVES maps drive letters onto folders: 'C=/srv/bbs,A=/media/usb'.\n"
    "Unset, C: is your home directory. ARJ must be on PATH. See tallowcap(1).\n";

constexpr std::string_view kShortUsage =
    "Usage: tallowcap [[--yes [--full-report]] ROOT DRIVE SIZE] | tallowcap --help | tallowcap --version\n";

// The one driver loop: each screen returns the next one, until a screen ends the program
// (dos::ProgramEnd, caught by runSystem). An error trap's Abandon drops whatever was running and
// goes on with start-up or the closing routine, closing every file the abandoned screens left open
// so that a later job can open its log again.
void runChain(Step step) {
    while (step) {
        try {
            step = step.run();
        } catch (const Abandon& abandon) {
            dos::closeAllFiles();
            step = abandon.then == Abandon::Then::StartUp ? next(startUp) : next(closeProgram, abandon.status);
        } catch (const dos::DosError& error) {
            // A failure outside any trapped operation still goes to the armed trap; it cannot be
            // retried there, so only the trap's messages and ends apply.
            step = next([](const dos::DosError& untrapped) -> Step { handleUntrappedError(untrapped); }, error);
        }
    }
}

}  // namespace

void connectInterpreterToConsole() {
    // COMMAND.COM's own messages (a program that cannot run, a drive that is not mapped) appear at
    // the cursor below the hand-over screen as a program's output would, and go up into the
    // terminal's scrollback with it: the terminal is handed over and taken back around them.
    // Without a screen the line also names what it is about, the drive or the name that failed.
    dos::setInterpreterOutput([](std::string_view text, std::string_view about) {
        console::printText(text);
        console::suspendForProgram();
        console::resumeAfterProgram();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        console::plainLine(about.empty() ? std::string(text) : std::string(text) + ": " + std::string(about));
    });
    dos::setProgramHooks({console::suspendForProgram, console::resumeAfterProgram, console::programOutputRelay});
    // The archiver is the one program the system starts, and TEMPWORK.BAT, as the job wrote it, the
    // one batch file: a tree that holds ARJ.BAT or an arj of its own supplies nothing.
    dos::setInterpreterPolicy({{"arj"}, true});
}

int runSystem(Step first) {
    try {
        runChain(std::move(first));
        dos::endProgram(0);  // a flow that comes back ends the program
    } catch (const dos::ProgramEnd& end) {
        dos::closeAllFiles();
        sweepScratchFiles();  // no end leaves a probe, capture, batch or word file behind
        return end.status;
    }
}

namespace {

// What the command line asks for before any DOS meaning is given to it. No DOS path begins with
// '-', so a first argument that does is an option of the program's own; --help and --version stand
// alone.
// --yes leads the unattended run of the command line behind it, answering its own questions;
// --full-report right after it keeps ARJ's whole listing in the report.
enum class Request { Run, RunAnswered, RunAnsweredWhole, Help, Version, BadOption };

constexpr std::string_view kFullReport = "--full-report";

Request requestOf(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '-') return Request::Run;
    const std::string_view first = argv[1];
    if (argc == 2 && first == "--help") return Request::Help;
    if (argc == 2 && first == "--version") return Request::Version;
    if (argc >= 3 && first == "--yes" && argv[2][0] != '-') return Request::RunAnswered;
    if (argc >= 4 && first == "--yes" && argv[2] == kFullReport && argv[3][0] != '-') return Request::RunAnsweredWhole;
    return Request::BadOption;
}

// The size a run that answers itself takes: digits (up to the four the command line keeps) or AUTO.
// ARJ reads any other text after -v as switches of its own: AS, AAS, ASX and the like open its
// "Enter system command" prompt before every volume, where answers piped in would run as commands.
bool unattendedSize(const std::string& size) {
    if (size == "AUTO") return true;
    return !size.empty() && size.size() <= 4 && size.find_first_not_of("0123456789") == std::string::npos;
}

// Standard output as GNU tools treat it: a write that fails (a full disk, a closed pipe) is an error
// of the run, said on standard error.
int answer(std::string_view text) {
    std::string why;
    if (dos::answerOnStandardOutput(text, why)) return exit_status::kSuccess;
    dos::sayOnStandardError("tallowcap: write error: " + why + "\n");
    return exit_status::kCouldNotStart;
}

// A closed standard output or error: what is meant for it would go nowhere, or into whichever file
// of the run had taken its number. The run ends as for an unwritable output. Empty when both are open.
std::string closedStreams(const dos::StandardDescriptors& closed) {
    if (!closed.outputClosed && !closed.errorClosed) return {};
    return std::string(closed.outputClosed && closed.errorClosed ? "standard output and standard error are"
                       : closed.outputClosed                     ? "standard output is"
                                                                 : "standard error is") +
           " closed; give it a file, a pipe or /dev/null";
}

// The reason why the program does not start, on standard error; where that is closed, and no report
// says it, on standard output.
void complain(const dos::StandardDescriptors& closed, const std::string& why) {
    const std::string line = "tallowcap: " + why + "\n";
    dos::sayOnStandardError(line);
    if (closed.errorClosed && !closed.outputClosed && !reporting()) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

// --keep N (or --keep=N) before everything else: how many earlier nights' sets a backup keeps on
// its target. Taken off the arguments; false, with the reason, when N is no whole number.
bool takeKeepOption(std::vector<char*>& arguments, std::string& why) {
    if (arguments.size() < 2) return true;
    const std::string_view first = arguments[1];
    std::string value;
    std::size_t taken = 0;
    if (first == "--keep") {
        if (arguments.size() < 3) {
            why = "--keep needs a number";
            return false;
        }
        value = arguments[2];
        taken = 2;
    } else if (first.rfind("--keep=", 0) == 0) {
        value = first.substr(7);
        taken = 1;
    } else {
        return true;
    }
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) {
        why = "--keep takes a whole number of earlier sets, not '" + value + "'";
        return false;
    }
    g_keepEarlier = std::stoi(value);
    arguments.erase(arguments.begin() + 1, arguments.begin() + 1 + static_cast<std::ptrdiff_t>(taken));
    return true;
}

// --help, --version and a bad option: answered at once, without a run.
int answerOption(Request request, char** argv, const dos::StandardDescriptors& closed) {
    if (request == Request::BadOption) {
        const std::string_view first = argv[1];
        if (first == "--help" || first == "--version")
            complain(closed, std::string(first) + " takes no other arguments");
        else if (first == "--yes")
            complain(closed, "--yes needs the root path, the drive and the size");
        else
            complain(closed, "unknown option '" + std::string(first) + "'");
        dos::sayOnStandardError(kShortUsage);
        return exit_status::kCouldNotStart;
    }
    if (const std::string why = closedStreams(closed); !why.empty()) {
        complain(closed, why);
        return exit_status::kCouldNotStart;
    }
    return answer(request == Request::Help ? kHelpText : "tallowcap " TALLOWCAP_VERSION "\n");
}

// A run keeps a few dozen files open at most (the drives and their current directories, the job's
// log, its made files and locks, terminfo); with fewer descriptors allowed it would fail half-way
// with a misleading message, so it asks for more or says so at once.
constexpr long kDescriptorsNeeded = 64;

bool enoughDescriptors(std::string& why) {
    long allowed = 0;
    if (dos::allowOpenFiles(kDescriptorsNeeded, allowed)) return true;
    why = "too few open files allowed (ulimit -n is " + std::to_string(allowed) + "; at least " +
          std::to_string(kDescriptorsNeeded) + " are needed).";
    return false;
}

// ARJ does every job; a setup without it is as unusable as a bad drive map.
bool archiverInstalled(std::string& why) {
    if (dos::findOnPath("arj")) return true;
    why = "arj is not on PATH; install Debian's arj package (apt-get install arj).";
    return false;
}

// What keeps a run from starting, checked in this order; empty when nothing does. The signals are
// the program's from here on.
std::string reasonNotToStart(const dos::StandardDescriptors& closed, bool screen, const std::string& noScreen) {
    if (std::string why = closedStreams(closed); !why.empty()) return why;
    std::string why;
    if (!enoughDescriptors(why)) return why;
    dos::setUpSignals();
    try {
        dos::configureDrivesFromEnvironment();
    } catch (const dos::DriveConfigError& error) {
        return error.what();
    }
    if (!archiverInstalled(why)) return why;
    if (!screen && g_answers == Answers::ByThePerson) return noScreen;
    return {};
}

}  // namespace

int runProgram(int argc, char** argv) {
    // Before anything else is opened, so that no file of the run takes a standard descriptor's number.
    const dos::StandardDescriptors closed = dos::holdStandardDescriptors();
    std::vector<char*> arguments(argv, argv + argc);
    if (std::string why; !takeKeepOption(arguments, why)) {
        complain(closed, why);
        dos::sayOnStandardError(kShortUsage);
        return exit_status::kCouldNotStart;
    }
    argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    argv = arguments.data();
    const Request request = requestOf(argc, argv);
    if (request == Request::Help || request == Request::Version || request == Request::BadOption)
        return answerOption(request, argv, closed);
    const bool answered = request == Request::RunAnswered || request == Request::RunAnsweredWhole;
    if (answered) {
        g_answers = Answers::ByTheProgram;
        const int skipped = request == Request::RunAnsweredWhole ? 2 : 1;
        dos::setCommandTail(argc - skipped, argv + skipped);  // the DOS command line is what follows the options
    } else {
        dos::setCommandTail(argc, argv);
    }
    const std::string line = commandLine();
    const std::optional<CommandLineFields> fields = splitCommandLine(line);
    // A run that answers itself leaves ARJ's input to its caller (yes y): a size ARJ reads as
    // switches of its own would have those answers run as commands, for ever.
    if (answered && fields && !unattendedSize(fields->sizeField)) {
        complain(closed,
                 "--yes takes a size of digits (such as 1440) or AUTO, not '" + fields->sizeField +
                     "': ARJ reads any other as switches of its own, and AS, AAS or ASX open its system-command "
                     "prompt before every volume, which only a person can end (with EXIT)");
        dos::sayOnStandardError(kShortUsage);
        return exit_status::kCouldNotStart;
    }
    std::setlocale(LC_ALL, "");
    // A terminal paints the screens. A run that answers itself can do without one (a scheduler's):
    // what the screens say goes to standard output as plain lines, in a report whose first line
    // comes before anything can go wrong and whose last line says how the run ended.
    std::string noScreen;
    const bool screen = console::terminalUsable(noScreen);
    std::unique_ptr<console::Backend> shown;
    console::PlainBackend* report = nullptr;
    if (!screen && g_answers == Answers::ByTheProgram) {
        setReporting(true, request == Request::RunAnsweredWhole);
        auto plain = std::make_unique<console::PlainBackend>(!reportingWhole());
        report = plain.get();
        shown = std::move(plain);
        shown->plainLine(fields ? reportOpening(fields->rootPath, fields->targetDrive, fields->volumeSize)
                                : reportOpening(line));
    }
    std::string why = reasonNotToStart(closed, screen, noScreen);
    if (why.empty() && !shown) {
        try {
            shown = console::makeTerminalBackend();
        } catch (const std::runtime_error& error) {
            why = error.what();
        }
    }
    if (!why.empty()) {
        complain(closed, why);
        if (report) {
            noteRunEnd(kNoBackupWord, why);
            report->finish(reportHead(exit_status::kCouldNotStart, 0), reportClosing(exit_status::kCouldNotStart, 0));
        }
        return exit_status::kCouldNotStart;
    }
    std::optional<console::AnsweringBackend> answering;
    if (g_answers == Answers::ByTheProgram) answering.emplace(*shown);
    dos::catchEndingSignals();  // ours, not the terminal library's: the program ends in order
    console::setBackend(answering ? static_cast<console::Backend*>(&*answering) : shown.get());
    connectInterpreterToConsole();
    int status = runSystem();
    const int signal = dos::endingSignal() != 0 && status == 128 + dos::endingSignal() ? dos::endingSignal() : 0;
    if (report) {
        report->finish(reportHead(status, signal), reportClosing(status, signal));
        // A report that could not be written is an output that failed: the job's end is in its log,
        // and the run ends as for any unwritable output.
        if (!report->writeError().empty()) {
            dos::sayOnStandardError("tallowcap: write error: standard output: " + report->writeError() + "\n");
            if (signal == 0) status = exit_status::kCouldNotStart;
        }
    }
    shown->shutdown(console::state());
    console::setBackend(nullptr);
    answering.reset();
    shown.reset();
    // Ended by a signal: everything is in order now, so end by it as the caller expects.
    if (signal != 0) dos::raiseWithDefault(signal);
    return status;
}

}  // namespace tallowcap
