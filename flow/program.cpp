#include "flow/program.h"

#include <signal.h>

#include <clocale>
#include <iostream>
#include <memory>
#include <string_view>

#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/console.h"
#include "console/terminal_backend.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace tallowcap {
namespace {

constexpr std::string_view kUsage =
    "Usage: tallowcap                     interactive: credits, then the main menu\n"
    "       tallowcap ROOT DRIVE SIZE     unattended backup of ROOT onto DRIVE\n"
    "       tallowcap --help | --version\n"
    "\n"
    "  ROOT   the DOS path of the tree to back up, e.g. 'C:\\WC30' (quoted)\n"
    "  DRIVE  the letter of the target drive, e.g. A\n"
    "  SIZE   360, 720, 1200 or 1440 (kilobytes per volume), or AUTO\n"
    "\n"
    "TALLOWCAP_DRIVES maps drive letters onto folders: 'C=/srv/bbs,A=/media/usb'.\n"
    "Unset, C: is your home directory. ARJ must be on PATH. See tallowcap(1).\n";

// One driver loop: each screen returns the next one. A restart abandons whatever was running, and
// closes every file the abandoned screens left open so that a later job can open its log again.
void runChain(Step step) {
    while (step) {
        try {
            step = step.run();
        } catch (const Restart&) {
            dos::closeAllFiles();
            step = next(startUp);
        } catch (const dos::DosError& error) {
            // A failure outside any trapped operation still goes to the armed trap; it cannot be
            // retried there, so only the trap's messages and ends apply.
            step = Step{[number = error.number()]() -> Step { handleUntrappedError(number); }};
        }
    }
}

}  // namespace

void connectInterpreterToConsole() {
    dos::setInterpreterOutput([](std::string_view text) { console::printText(text); });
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
        dos::removeMadeFiles();  // no end leaves a probe, batch or word file behind
        return end.status;
    }
}

int runProgram(int argc, char** argv) {
    // No DOS root path starts with "--", so these two change the meaning of no command line.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "tallowcap " TALLOWCAP_VERSION "\n";
        return 0;
    }
    std::setlocale(LC_ALL, "");
    dos::setUpSignals();
    dos::setCommandTail(argc, argv);
    try {
        dos::configureDrivesFromEnvironment();
    } catch (const dos::DriveConfigError& error) {
        std::cerr << "tallowcap: " << error.what() << '\n';
        return 2;
    }
    std::string why;
    if (!console::terminalUsable(why)) {
        std::cerr << "tallowcap: " << why << '\n';
        return 2;
    }
    std::unique_ptr<console::Backend> terminal;
    try {
        terminal = console::makeTerminalBackend();
    } catch (const std::runtime_error& error) {
        std::cerr << "tallowcap: " << error.what() << '\n';
        return 2;
    }
    dos::catchEndingSignals();  // ours, not the terminal library's: the program ends in order
    console::setBackend(terminal.get());
    connectInterpreterToConsole();
    const int status = runSystem();
    terminal->shutdown(console::state());
    console::setBackend(nullptr);
    terminal.reset();
    if (const int signal = dos::endingSignal(); signal != 0 && status == 128 + signal) {
        // Ended by a signal: everything is in order now, so end by it as the caller expects.
        dos::defaultSignal(signal);
        raise(signal);
    }
    return status;
}

}  // namespace tallowcap
