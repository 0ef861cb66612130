#pragma once
// Starting an external program on the user's terminal and waiting for it, as a shell does.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dos {

class ProgramOutput;

// The error level of a program ended by a signal.
constexpr int kKilledLevel = 255;

// The program of this name in the absolute directories of PATH, never in the current directory and
// never in a PATH directory inside `tree` (the directory the program would run in: the tree being
// backed up is not trusted to supply programs; none when it is empty). DOS names are
// case-insensitive, so ARJ also finds arj. nullopt when there is none, or the name holds a path.
std::optional<std::filesystem::path> findOnPath(const std::string& name, const std::filesystem::path& tree = {});

// A user a program runs as, other than the front end's own: its ids and its groups.
struct ProgramUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
// The user who owns a folder (an open descriptor), with the groups the user database gives them,
// when that is another user than this process's and this process may act as them (it runs as
// root); nullopt otherwise.
std::optional<ProgramUser> otherOwnerOf(int folder);
// A user by uid, with the groups the user database gives them (only `fallbackGroup` for a uid it
// does not know).
ProgramUser programUserFor(uid_t uid, gid_t fallbackGroup);

// One program to start: where it starts (an open folder, so that the folder the interpreter
// resolved is the one it works in, whatever its path leads to by now), its standard output when
// redirected (an open file), and its environment (nullopt: the front end's own).
struct ProgramStart {
    std::filesystem::path program;
    std::vector<std::string> args;  // argv, argv[0] included
    int folder = -1;
    int input = -1;  // standard input when given (an open file); -1: the front end's own
    int output = -1;
    int errorOutput = -1;  // standard error when given; -1: the front end's own
    std::optional<std::vector<std::string>> environment;
    // Runs as this user, with nothing of the front end's rights but the right to read and search
    // what that user could not (CAP_DAC_READ_SEARCH, kept across exec as an ambient capability):
    // whatever it writes, it writes with that user's rights and as that user's.
    std::optional<ProgramUser> user;
    std::optional<mode_t> umask;  // the program's own; nullopt: the front end's
    // Standard output and standard error come through the front end and go to this descriptor, each
    // line in its last state (platform/program_output.h). -1: the program writes where it likes.
    int relayTo = -1;
    // Where set, standard output and standard error come through the front end to this reader
    // instead, as they come (the job's reading of ARJ's listing).
    ProgramOutput* relay = nullptr;
    // Called with the program's process id whenever the mount table changes while it runs (another
    // medium mounted at the target between two volumes).
    std::function<void(pid_t)> onMountChange;
    // Descriptors of the front end's that the program keeps, at the same numbers (all others are
    // closed on exec).
    std::vector<int> inherited;
};

// A program kept stopped for this long while the front end waits for it is ended.
constexpr int kStoppedBoundSeconds = 5;

// How a program ended: its exit code, or the signal that killed it (its level then kKilledLevel).
struct ProgramExit {
    int level = 0;
    int signal = 0;
    int keptStoppedBy = 0;  // the stop signal, when it was ended for staying stopped
};

// Starts the program and waits. The program gets the dispositions and the signal mask a shell would
// give it (and SIGXFSZ ignored, so that a write past a file-size limit fails and the program reports
// it); SIGINT and SIGQUIT from the terminal are meant for it alone meanwhile. An ending signal that
// reaches the front end is passed on, and a program that does not end within a grace period is
// killed. A program that stops is continued, and one kept stopped for kStoppedBoundSeconds is
// ended. nullopt when it could not be started (also when it could not be made the given user).
std::optional<ProgramExit> startAndWait(const ProgramStart& start);

}  // namespace dos
