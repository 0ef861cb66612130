#pragma once
// The program's command tail and its one orderly end.
#include <string>

namespace dos {

// Arguments joined with one blank each, as DOS hands the tail to a program.
void setCommandTail(int argc, char** argv);
void setCommandTail(std::string tail);
const std::string& commandTail();

// Thrown to end the program; main closes every file, restores the terminal and exits with status.
// An end asked for by a signal carries it: the program then ends by that signal (status 128 + n).
struct ProgramEnd {
    int status = 0;
    int signal = 0;
};
[[noreturn]] void endProgram(int status = 0);
[[noreturn]] void endProgramBySignal(int signal);

}  // namespace dos
