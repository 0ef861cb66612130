#pragma once
// The program's entry, the driver loop that runs the screen chain, and start-up's own steps.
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
void parseCommandLine(const std::string& commandLine);

}  // namespace tallowcap
