#pragma once
// Starting an external program on the user's terminal and waiting for it, as a shell does.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// The error level of a program ended by a signal.
constexpr int kKilledLevel = 255;

// The program of this name in the absolute directories of PATH, never in the current directory and
// never in a PATH directory inside `tree` (the directory the program would run in: the tree being
// backed up is not trusted to supply programs; none when it is empty). DOS names are
// case-insensitive, so ARJ also finds arj. nullopt when there is none, or the name holds a path.
std::optional<std::filesystem::path> findOnPath(const std::string& name, const std::filesystem::path& tree = {});

// One program to start: where it starts (an open folder, so that the folder the interpreter
// resolved is the one it works in, whatever its path leads to by now), its standard output when
// redirected (an open file), and its environment (nullopt: the front end's own).
struct ProgramStart {
    std::filesystem::path program;
    std::vector<std::string> args;  // argv, argv[0] included
    int folder = -1;
    int output = -1;
    std::optional<std::vector<std::string>> environment;
};

// Starts the program and waits. The program gets the dispositions and the signal mask a shell would
// give it; SIGINT and SIGQUIT from the terminal are meant for it alone meanwhile. An ending signal
// that reaches the front end is passed on, and a program that does not end within a grace period is
// killed. The exit code (kKilledLevel for a program killed by a signal), or nullopt when it could
// not be started.
std::optional<int> startAndWait(const ProgramStart& start);

}  // namespace dos
