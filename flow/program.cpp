#include "flow/program.h"

#include <clocale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/exit_status.h"
#include "common/run_mode.h"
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
    "       tallowcap --yes ROOT DRIVE SIZE   the same, answered: for cron and timers\n"
    "       tallowcap --help | --version\n"
    "\n"
    "  ROOT   the DOS path of the tree to back up, e.g. 'C:\\WC30' (quoted)\n"
    "  DRIVE  the letter of the target drive, e.g. A\n"
    "  SIZE   360, 720, 1200 or 1440 (kilobytes per volume), or AUTO\n"
    "\n"
    "TALLOWCAP_DRIVES maps drive letters onto folders: 'C=/srv/bbs,A=/media/usb'.\n"
    "Unset, C: is your home directory. ARJ must be on PATH. See tallowcap(1).\n";

constexpr std::string_view kShortUsage =
    "Usage: tallowcap [[--yes] ROOT DRIVE SIZE] | tallowcap --help | tallowcap --version\n";

// One line on standard error, led by the program's name as GNU tools lead theirs.
void complain(std::string_view what) { dos::sayOnStandardError("tallowcap: " + std::string(what) + "\n"); }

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
            step = next([](int number) -> Step { handleUntrappedError(number); }, error.number());
        }
    }
}

}  // namespace

void connectInterpreterToConsole() {
    // COMMAND.COM's own messages (a program that cannot run, a drive that is not mapped) appear at
    // the cursor below the hand-over screen as a program's output would, and go up into the
    // terminal's scrollback with it: the terminal is handed over and taken back around them.
    dos::setInterpreterOutput([](std::string_view text) {
        console::printText(text);
        console::suspendForProgram();
        console::resumeAfterProgram();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        console::plainLine(text);
    });
    dos::setProgramHooks({console::suspendForProgram, console::resumeAfterProgram});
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
// --yes leads the unattended run of the command line behind it, answering its own questions.
enum class Request { Run, RunAnswered, Help, Version, BadOption };

Request requestOf(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '-') return Request::Run;
    const std::string_view first = argv[1];
    if (argc == 2 && first == "--help") return Request::Help;
    if (argc == 2 && first == "--version") return Request::Version;
    if (argc >= 3 && first == "--yes" && argv[2][0] != '-') return Request::RunAnswered;
    return Request::BadOption;
}

// Standard output as GNU tools treat it: a write that fails (a full disk, a closed pipe) is an error
// of the run, said on standard error.
int answer(std::string_view text) {
    std::string why;
    if (dos::answerOnStandardOutput(text, why)) return exit_status::kSuccess;
    complain("write error: " + why);
    return exit_status::kCouldNotStart;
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

}  // namespace

int runProgram(int argc, char** argv) {
    const Request request = requestOf(argc, argv);
    switch (request) {
        case Request::Help:
            return answer(kHelpText);
        case Request::Version:
            return answer("tallowcap " TALLOWCAP_VERSION "\n");
        case Request::BadOption: {
            const std::string_view first = argv[1];
            if (first == "--help" || first == "--version")
                complain(std::string(first) + " takes no other arguments");
            else if (first == "--yes")
                complain("--yes needs the root path, the drive and the size");
            else
                complain("unknown option '" + std::string(first) + "'");
            dos::sayOnStandardError(kShortUsage);
            return exit_status::kCouldNotStart;
        }
        case Request::Run:
        case Request::RunAnswered:
            break;
    }
    std::setlocale(LC_ALL, "");
    std::string why;
    if (!enoughDescriptors(why)) {
        complain(why);
        return exit_status::kCouldNotStart;
    }
    dos::setUpSignals();
    if (request == Request::RunAnswered) {
        g_answers = Answers::ByTheProgram;
        dos::setCommandTail(argc - 1, argv + 1);  // the DOS command line is what follows --yes
    } else {
        dos::setCommandTail(argc, argv);
    }
    try {
        dos::configureDrivesFromEnvironment();
    } catch (const dos::DriveConfigError& error) {
        complain(error.what());
        return exit_status::kCouldNotStart;
    }
    if (!archiverInstalled(why)) {
        complain(why);
        return exit_status::kCouldNotStart;
    }
    // A terminal paints the screens. A run that answers itself can do without one (a scheduler's):
    // what the screens say goes to standard output as plain lines.
    const bool screen = console::terminalUsable(why);
    if (!screen && g_answers == Answers::ByThePerson) {
        complain(why);
        return exit_status::kCouldNotStart;
    }
    std::unique_ptr<console::Backend> shown;
    try {
        shown = screen ? console::makeTerminalBackend() : std::make_unique<console::PlainBackend>();
    } catch (const std::runtime_error& error) {
        complain(error.what());
        return exit_status::kCouldNotStart;
    }
    std::optional<console::AnsweringBackend> answering;
    if (g_answers == Answers::ByTheProgram) answering.emplace(*shown);
    dos::catchEndingSignals();  // ours, not the terminal library's: the program ends in order
    console::setBackend(answering ? static_cast<console::Backend*>(&*answering) : shown.get());
    connectInterpreterToConsole();
    const int status = runSystem();
    shown->shutdown(console::state());
    console::setBackend(nullptr);
    answering.reset();
    shown.reset();
    if (const int signal = dos::endingSignal(); signal != 0 && status == 128 + signal) {
        // Ended by a signal: everything is in order now, so end by it as the caller expects.
        dos::raiseWithDefault(signal);
    }
    return status;
}

}  // namespace tallowcap
