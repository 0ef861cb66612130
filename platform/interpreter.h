#pragma once
// The command interpreter: one command line with COMMAND.COM's meaning, run in-process.
#include <functional>
#include <string>
#include <string_view>

namespace dos {

// Runs one command line (built-in, drive change, batch file or external program) and waits.
void runCommand(std::string_view line);
int errorLevel();

// Where the interpreter's own messages go (the console at its cursor, as DOS prints them).
void setInterpreterOutput(std::function<void(std::string_view)> out);

// Called around an external program: hand the terminal over, then take it back.
struct ProgramHooks {
    std::function<void()> beforeProgram;
    std::function<void()> afterProgram;
};
void setProgramHooks(ProgramHooks hooks);

}  // namespace dos
