#pragma once
// The program's entry and the screen chain it runs.
#include <string>

#include "flow/step.h"

namespace tallowcap {

// Sets up drives and the terminal, runs the system, restores the terminal; returns the exit status.
int runProgram(int argc, char** argv);

Step startUp();

// Runs the chain of screens (from start-up unless told otherwise) on whatever console backend is
// set, until the program ends; returns the exit status. Every open file is closed on the way out.
int runSystem(Step first = Step{startUp});

// Connects the command interpreter to the console: its messages at the cursor, and the terminal
// handed over while an external program runs.
void connectInterpreterToConsole();

// Start-up and the command line.
void captureStartDirectory();
void parseCommandLine(const std::string& commandLine);
void probeRootPath();

// Start and closing screens.
Step interactiveStart();
[[noreturn]] void closeProgram();

// Main menu and path entry.
Step mainMenu(std::string rootPathShown);
// The main menu as the next screen, showing the root path as it is now.
Step menuFor(const std::string& rootPath);
Step enterRootPath();
Step enterRestorePath();
enum class PathFlow { Menu, Restore };
Step editPath(int row, int column, int width, int foreground, int background,
              const std::string& initialText, PathFlow flow);

// Shortens a text to fit `width` cells with a visible ellipsis, keeping its end, so a long root path
// is never cut silently.
std::string fitWithEllipsis(const std::string& text, std::size_t width);

}  // namespace tallowcap
