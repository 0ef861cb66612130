#pragma once
// The program's command tail, its standard output, the files it may hold open, and its one orderly
// end.
#include <string>
#include <string_view>

namespace dos {

// Arguments joined with one blank each, as DOS hands the tail to a program.
void setCommandTail(int argc, char** argv);
void setCommandTail(std::string tail);
const std::string& commandTail();

// Standard input, output and error as the program found them. Each one that was closed is opened
// on /dev/null before anything else is opened, so that no file of the run (the log, a volume or the
// index the archiver opens) takes its number and receives what is written to it.
struct StandardDescriptors {
    bool inputClosed = false;
    bool outputClosed = false;
    bool errorClosed = false;
};
StandardDescriptors holdStandardDescriptors();

// Writes text to standard output and closes it, as GNU tools do: a write or close that fails (a full
// disk, a closed pipe) is false, with the reason in `why`.
bool answerOnStandardOutput(std::string_view text, std::string& why);
// Writes text to standard error, unbuffered, in one piece.
void sayOnStandardError(std::string_view text);

// Makes room for at least `needed` open files, raising the soft limit as far as the hard one allows;
// false, with the limit as it stood in `allowed`, when that is not enough.
bool allowOpenFiles(long needed, long& allowed);

// Thrown to end the program; main closes every file, restores the terminal and exits with status.
// An end asked for by a signal carries it: the program then ends by that signal (status 128 + n).
struct ProgramEnd {
    int status = 0;
    int signal = 0;
};
[[noreturn]] void endProgram(int status = 0);
[[noreturn]] void endProgramBySignal(int signal);

}  // namespace dos
