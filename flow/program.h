#pragma once
// The program's entry, the driver loop that runs the screen chain, and start-up's own steps.
#include <optional>
#include <string>

#include "common/screen_chain.h"

namespace tallowcap {

// Sets up drives and the terminal, runs the system, restores the terminal; returns the exit status.
int runProgram(int argc, char** argv);

// Runs the chain of screens (from start-up unless told otherwise) on whatever console backend is
// set, until the program ends; returns the exit status. Every open file is closed on the way out.
int runSystem(Step first = Step{startUp});

// Connects the command interpreter to the console: its messages at the cursor, and the terminal
// handed over while an external program runs.
void connectInterpreterToConsole();

// Start-up and the command line.
void captureStartDirectory();
// The command line as start-up reads it: the command tail without its leading blanks, upper-cased.
std::string commandLine();
// Its fields, as they become the run settings; nullopt when the first field is too short to split.
struct CommandLineFields {
    std::string rootPath, rootDrive, rootDir, targetDrive, volumeSize;
    std::string sizeField;  // the whole third field, upper-cased and trimmed
};
std::optional<CommandLineFields> splitCommandLine(const std::string& commandLine);
// Sets the run settings from the fields; one that cannot be split ends the run with a message.
void parseCommandLine(const std::string& commandLine);

}  // namespace tallowcap
