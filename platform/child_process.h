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
// backed up is not trusted to supply programs). DOS names are case-insensitive, so ARJ also finds
// arj. nullopt when there is none, or the name holds a path.
std::optional<std::filesystem::path> findOnPath(const std::string& name, const std::filesystem::path& tree);

// Starts the program in `cwd` with standard output appended to `output` when given, and waits. The
// program gets the dispositions and the signal mask a shell would give it; SIGINT and SIGQUIT from
// the terminal are meant for it alone meanwhile. An ending signal that reaches the front end is passed
// on, and a program that does not end within a grace period is killed. The exit code (kKilledLevel
// for a program killed by a signal), or nullopt when it could not be started.
std::optional<int> startAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& cwd, const std::optional<std::filesystem::path>& output);

}  // namespace dos
