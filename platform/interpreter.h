#pragma once
// The command interpreter: one command line with COMMAND.COM's meaning, run in-process.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace dos {

// Runs one command line (built-in, drive change, batch file or external program) and waits.
void runCommand(std::string_view line);
int errorLevel();

// A drive change: a letter and a colon makes that drive current; any other text (AB, .:, a letter
// that is not mapped) starts nothing and prints COMMAND.COM's invalid-drive message. runCommand
// reads a command of any character and a colon this way.
void changeDrive(std::string_view drive);

// What the interpreter may run. The system allows its archiver alone, found on PATH, and batch files
// only of its own making; the plain interpreter (tests of its language) allows every program on
// PATH and every batch file.
struct InterpreterPolicy {
    std::vector<std::string> programs;  // names compared ignoring case; empty: any program on PATH
    bool ownBatchFilesOnly = false;     // a batch file runs only if trustBatchFile named it as it is now
};
void setInterpreterPolicy(InterpreterPolicy policy);
// The file now at this name was written by the system and may run as a batch file. A file put at
// the name later (another inode) is not trusted.
void trustBatchFile(std::string_view dosPath);
// Error level 0, echo on, no trusted batch files: a fresh interpreter for the next test.
void resetInterpreter();

// Where the interpreter's own messages go (the console at its cursor, as DOS prints them): the text
// as COMMAND.COM says it, ended by CR LF, and the name it is about (the argument that names an
// unmapped drive, the directory that CD cannot find), empty when there is none.
void setInterpreterOutput(std::function<void(std::string_view text, std::string_view about)> out);

// Called around an external program: hand the terminal over, then take it back. Where there is no
// terminal, `outputRelay` names the descriptor a program's output goes to through the front end,
// each line in its last state (-1, or no function: the program writes where it likes).
struct ProgramHooks {
    std::function<void()> beforeProgram;
    std::function<void()> afterProgram;
    std::function<int()> outputRelay;
};
void setProgramHooks(ProgramHooks hooks);

// How the archiver starts for the job that runs now: as another user (a restore into a tree that
// user owns), with a umask of its own (a backup's set is private). Reset by resetInterpreter.
struct ArchiverConditions {
    std::optional<ProgramUser> user;
    std::optional<mode_t> umask;
    std::function<void(pid_t)> onMountChange;  // see ProgramStart
    // Reads the archiver's standard output and error as they come (see ProgramStart::relay); not owned.
    ProgramOutput* output = nullptr;
    // A text the archiver reads as a file beside what its command line names: a memory file it
    // inherits, handed to it as one more argument, `prefix` and the file's path (/proc/self/fd/N).
    struct ExtraFile {
        std::string prefix;
        std::string text;
    };
    std::optional<ExtraFile> extraFile;
};
void setArchiverConditions(ArchiverConditions conditions);
// Runs one external program line as runCommand would (its DOS arguments made host paths, the
// archiver's conditions), with an empty standard input and its standard output and error into
// `output`, the terminal kept: a program the job runs for itself, whose words the user need not
// read. Its exit, or nullopt when it could not start (the interpreter has said why).
std::optional<ProgramExit> runProgramInto(std::string_view line, int output);
// The signal that ended the last external program; 0 when it exited by itself (or none ran).
int lastProgramSignal();
// The stop signal that kept the last external program stopped until it was ended; 0 when none.
int lastProgramKeptStoppedBy();

}  // namespace dos
