// The command interpreter. Each line goes through the same fixed order: strip '@', split off the
// redirection, then a built-in, a drive change, a batch file, and last an external program. Batch
// files are objects over their lines, so GOTO is "rewind and scan". Messages are the ones
// COMMAND.COM prints, each followed by CR LF as DOS ends its lines; runCommand itself never raises
// a numbered error, as a command that fails only prints its message.
#include "platform/interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/program_arguments.h"
#include "platform/signals.h"

extern char** environ;

namespace fs = std::filesystem;

namespace dos {
namespace {

constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kInvalidDrive = "Invalid drive specification";
constexpr std::string_view kInvalidDirectory = "Invalid directory";
constexpr std::string_view kLabelNotFound = "Label not found";
constexpr std::string_view kSyntaxError = "Syntax error";
constexpr std::string_view kFileCreationError = "File creation error";
// The error level of a program that could not be started, so that a job reports a failure.
constexpr int kCannotRunLevel = 2;
// The error level of a program ended by a signal.
constexpr int kKilledLevel = 255;

void writeStdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

struct Interpreter {
    int errorLevel = 0;
    bool echo = true;  // the prompt's echo state; a batch starts with it and leaves it as it was
    std::function<void(std::string_view)> out = writeStdout;
    ProgramHooks hooks;
    InterpreterPolicy policy;
    std::vector<FileIdentity> ownBatchFiles;
};

Interpreter& interp() {
    static Interpreter i;
    return i;
}

void say(std::string_view message) {
    std::string text(message);
    text += kEol;
    interp().out(text);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view trimBlanks(std::string_view s) {
    s = skipBlanks(s);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first blank-delimited word; rest keeps its leading blanks.
std::string_view firstWord(std::string_view s, std::string_view* rest = nullptr) {
    s = skipBlanks(s);
    size_t end = 0;
    while (end < s.size() && !isBlank(s[end])) ++end;
    if (rest != nullptr) *rest = s.substr(end);
    return s.substr(0, end);
}

std::string promptText() {
    char drive = currentDrive();
    return std::string(1, drive) + ":\\" + currentDirectory(drive) + ">";
}

// ---- Redirection -------------------------------------------------------------------------------

struct Redirection {
    std::string target;  // DOS name of the file
    bool append = false;
    bool malformed = false;  // a '>' with no file name after it
};

struct ParsedLine {
    std::string command;  // the line with the redirection taken out; the blanks before '>' stay
    std::optional<Redirection> redirection;
};

// '>' creates or replaces, '>>' appends; the last one on a line wins. Double quotes protect '>'.
ParsedLine parseRedirection(std::string_view line) {
    ParsedLine parsed;
    bool quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        if (c != '>' || quoted) {
            parsed.command += c;
            ++i;
            continue;
        }
        Redirection r;
        ++i;
        if (i < line.size() && line[i] == '>') {
            r.append = true;
            ++i;
        }
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i < line.size() && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) close = line.size();
            r.target = std::string(line.substr(i + 1, close - i - 1));
            i = close < line.size() ? close + 1 : close;
        } else {
            while (i < line.size() && !isBlank(line[i]) && line[i] != '>' && line[i] != '<' && line[i] != '|') {
                r.target += line[i++];
            }
        }
        r.malformed = r.target.empty();
        parsed.redirection = std::move(r);
    }
    return parsed;
}

// ---- Batch files -------------------------------------------------------------------------------

// A batch file, read whole before it runs (the archiver may replace the file on disk meanwhile).
class BatchFile {
public:
    explicit BatchFile(const std::string& text, bool echo) : echo(echo) { load(text); }

    std::optional<std::string> nextLine() {
        if (next_ >= lines_.size()) return std::nullopt;
        return lines_[next_++];
    }

    // GOTO: rewind and scan for ":label", compared without regard to case.
    bool jumpTo(std::string_view label) {
        for (size_t i = 0; i < lines_.size(); ++i) {
            std::string_view line = skipBlanks(lines_[i]);
            if (line.empty() || line.front() != ':') continue;
            if (upperCase(firstWord(line.substr(1))) == upperCase(label)) {
                next_ = i + 1;
                return true;
            }
        }
        return false;
    }

    // A batch file that names another one hands over to it for good, as DOS does without CALL.
    void replace(const std::string& text) { load(text); }
    void end() { next_ = lines_.size(); }

    bool echo;

private:
    void load(const std::string& text) {
        lines_.clear();
        next_ = 0;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(std::move(line));
        }
    }

    std::vector<std::string> lines_;
    size_t next_ = 0;
};

// ---- Commands ----------------------------------------------------------------------------------

struct Context {
    BatchFile* batch = nullptr;  // null when the line was typed at the prompt
    const std::optional<Redirection>* redirection = nullptr;
    std::string* captured = nullptr;  // the command's output while it is redirected

    void print(std::string_view text) const {
        if (captured != nullptr) {
            captured->append(text);
        } else {
            interp().out(text);
        }
    }
    void printLine(std::string_view text) const {
        print(text);
        print(kEol);
    }
    bool& echo() const { return batch != nullptr ? batch->echo : interp().echo; }
};

void executeCommand(std::string_view command, const std::optional<Redirection>& redirection, BatchFile* batch);

void doRem(const Context&, std::string_view) {}

// ECHO drops the one separator after its name; everything behind it is the text, blanks and all.
void doEcho(const Context& ctx, std::string_view args) {
    std::string word = upperCase(trimBlanks(args));
    if (word.empty()) {
        ctx.printLine(ctx.echo() ? "ECHO is on" : "ECHO is off");
    } else if (word == "ON" || word == "OFF") {
        ctx.echo() = word == "ON";
    } else {
        ctx.printLine(args.substr(1));
    }
}

void printDirectory(const Context& ctx, char drive) {
    ctx.printLine(std::string(1, drive) + ":\\" + currentDirectory(drive));
}

// CD "\WORK>OLD" names a directory whose name holds a '>' or a blank; a doubled quote inside the
// quotes is one quote character.
std::string unquoted(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        if (text[i] == '"' && i + 2 < text.size() && text[i + 1] == '"') ++i;
    }
    return out;
}

void doCd(const Context& ctx, std::string_view args) {
    const std::string unquotedTarget = unquoted(trimBlanks(args));
    std::string_view target = unquotedTarget;
    if (target.empty()) {
        printDirectory(ctx, currentDrive());
        return;
    }
    if (target.size() == 2 && isAsciiLetter(target[0]) && target[1] == ':') {
        if (isDriveMapped(target[0])) {
            printDirectory(ctx, upper(target[0]));
        } else {
            say(kInvalidDrive);
        }
        return;
    }
    try {
        if (!changeDirectory(target)) say(kInvalidDirectory);
    } catch (const DosError&) {
        say(kInvalidDrive);
    }
}

void doGoto(const Context& ctx, std::string_view args) {
    if (ctx.batch == nullptr) return;
    std::string_view label = skipBlanks(args);
    if (!label.empty() && label.front() == ':') label.remove_prefix(1);
    label = firstWord(label);
    if (label.empty() || !ctx.batch->jumpTo(label)) {
        say(kLabelNotFound);
        ctx.batch->end();
    }
}

bool isNumber(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// IF [NOT] ERRORLEVEL n command: true when the last exit code is n or more.
// IF [NOT] EXIST file command.
void doIf(const Context& ctx, std::string_view args) {
    std::string_view rest;
    std::string word = upperCase(firstWord(args, &rest));
    bool negate = false;
    if (word == "NOT") {
        negate = true;
        word = upperCase(firstWord(rest, &rest));
    }
    std::string_view operand = firstWord(rest, &rest);
    std::string_view command = skipBlanks(rest);
    bool condition = false;
    if (word == "ERRORLEVEL" && isNumber(operand) && operand.size() <= 5) {
        condition = interp().errorLevel >= std::stoi(std::string(operand));
    } else if (word == "EXIST" && !operand.empty()) {
        condition = fileExists(operand);
    } else {
        say(kSyntaxError);
        return;
    }
    if (command.empty()) {
        say(kSyntaxError);
        return;
    }
    if (condition != negate) executeCommand(command, *ctx.redirection, ctx.batch);
}

enum BuiltinFlags : unsigned {
    kIgnoresRedirection = 1,  // never creates the redirection's file
    kPassesRedirection = 2,   // hands the redirection on to the command it runs
};

struct Builtin {
    std::string_view name;
    void (*run)(const Context&, std::string_view args);
    unsigned flags;
};

constexpr Builtin kBuiltins[] = {
    {"CD", doCd, 0},
    {"CHDIR", doCd, 0},
    {"ECHO", doEcho, 0},
    {"GOTO", doGoto, kIgnoresRedirection},
    {"IF", doIf, kPassesRedirection},
    {"REM", doRem, kIgnoresRedirection},
};

// A built-in name may run straight into its argument, as in CD\WC30, CD.. and ECHO.
const Builtin* findBuiltin(std::string_view word, std::string_view* argsStart) {
    std::string w = upperCase(word);
    for (const Builtin& b : kBuiltins) {
        if (w.size() < b.name.size() || w.compare(0, b.name.size(), b.name) != 0) continue;
        if (w.size() == b.name.size() || std::string_view("\\./").find(w[b.name.size()]) != std::string_view::npos) {
            *argsStart = word.substr(b.name.size());
            return &b;
        }
    }
    return nullptr;
}

// Opens the redirection's file before the command runs, as DOS does, so that a relative name
// means the directory the command started in.
std::optional<FileNumber> openRedirection(const Redirection& r) {
    if (r.malformed) {
        say(kSyntaxError);
        return std::nullopt;
    }
    try {
        if (!r.append) createEmptyFile(r.target);
        return openForAppend(r.target);
    } catch (const DosError&) {
        say(kFileCreationError);
        return std::nullopt;
    }
}

void runBuiltin(const Builtin& b, std::string_view args, const std::optional<Redirection>& redirection,
                BatchFile* batch) {
    Context ctx;
    ctx.batch = batch;
    ctx.redirection = &redirection;
    if (!redirection || (b.flags & (kIgnoresRedirection | kPassesRedirection)) != 0) {
        b.run(ctx, args);
        return;
    }
    std::optional<FileNumber> file = openRedirection(*redirection);
    if (!file) return;
    std::string captured;
    ctx.captured = &captured;
    b.run(ctx, args);
    try {
        writeText(*file, captured);
        closeFile(*file);
    } catch (const DosError&) {
        try {
            closeFile(*file);  // a no-op when it was closeFile that failed
        } catch (const DosError&) {
        }
        say(kFileCreationError);
    }
}

// ---- External programs -------------------------------------------------------------------------

std::vector<std::string> splitArguments(std::string_view s) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' && quoted && i + 1 < s.size() && s[i + 1] == '"') {
            current += '"';  // a doubled quote inside quotes stands for one quote character
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && isBlank(c)) {
            if (inArgument) args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(std::move(current));
    return args;
}

bool isWithin(const fs::path& dir, const fs::path& tree) {
    std::error_code ec;
    const fs::path d = fs::weakly_canonical(dir, ec);
    if (ec) return false;
    auto t = tree.begin();
    auto q = d.begin();
    for (; t != tree.end(); ++t, ++q) {
        if (t->empty()) continue;  // the empty element a trailing slash leaves
        if (q == d.end() || *t != *q) return false;
    }
    return true;
}

bool programAllowed(const std::string& name) {
    const std::vector<std::string>& allowed = interp().policy.programs;
    if (allowed.empty()) return true;
    for (const std::string& a : allowed)
        if (upperCase(a) == upperCase(name)) return true;
    return false;
}

// Only absolute directories of PATH are searched, and none inside the directory the program would
// run in: the tree being backed up is not trusted to supply programs, in any case or extension.
// DOS names are case-insensitive, so ARJ also finds arj.
std::optional<fs::path> findOnPath(const std::string& name, const fs::path& tree) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || !programAllowed(name)) return std::nullopt;
    std::vector<std::string> names{name};
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower != name) names.push_back(lower);
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    for (const std::string& candidate : names) {
        std::string_view rest = path;
        while (true) {
            size_t colon = rest.find(':');
            std::string_view dir = rest.substr(0, colon);
            if (!dir.empty() && dir.front() == '/' && !isWithin(fs::path(dir), tree)) {
                fs::path p = fs::path(dir) / candidate;
                struct stat st;
                if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0) return p;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// How long a program that was passed an ending signal gets to finish before it is killed.
constexpr int kEndingGraceMs = 3000;

// Waits for the program. An ending signal that reaches the front end meanwhile is passed on (and a
// stopped program continued so that it can act on it); a program that outlives the grace period is
// killed. Returns the wait status.
int waitForProgram(pid_t pid) {
    int status = 0;
    bool passedOn = false;
    int waitedMs = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, passedOn ? WNOHANG : 0);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (const int signal = endingSignal(); signal != 0 && !passedOn) {
            ::kill(pid, signal);
            ::kill(pid, SIGCONT);
            passedOn = true;
            continue;
        }
        if (passedOn) {
            if (waitedMs >= kEndingGraceMs) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return status;
            }
            ::usleep(20 * 1000);
            waitedMs += 20;
        }
    }
}

// Starts the program and waits; the exit status, or nullopt when it could not be started.
std::optional<int> spawnAndWait(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                                const std::optional<fs::path>& output) {
    SpawnSetup setup;
    posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());
    if (output) {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, output->c_str(),
                                         O_WRONLY | O_APPEND | O_NOFOLLOW, 0666);
    }
    // The program starts with the dispositions and the mask a shell would give it, whatever the
    // front end ignores or catches: Ctrl+C, Ctrl+Z and a closed pipe act on it, and its own
    // children are waited for.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGTERM, SIGCONT, SIGWINCH})
        sigaddset(&defaults, sig);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    IgnoreTerminalInterrupts quiet;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    const int status = waitForProgram(pid);
    if (status >= 0 && WIFEXITED(status)) return WEXITSTATUS(status);
    return kKilledLevel;
}

void cannotRun(std::string_view message) {
    say(message);
    interp().errorLevel = kCannotRunLevel;
}

void runExternal(std::string_view command, const std::optional<Redirection>& redirection) {
    std::vector<std::string> words = splitArguments(command);
    if (words.empty()) return;
    std::optional<fs::path> cwd = tryResolve(std::string(1, currentDrive()) + ":");
    if (!cwd) return cannotRun(kInvalidDirectory);
    std::optional<fs::path> program = findOnPath(words[0], *cwd);
    if (!program) return cannotRun(kBadCommand);
    // The archiver matches names case-sensitively where DOS did not.
    const bool archiver = upperCase(words[0]) == "ARJ";
    std::vector<std::string> args{words[0]};
    for (size_t i = 1; i < words.size(); ++i) {
        std::optional<std::string> host = hostArgument(words[i]);
        if (!host) return cannotRun(kInvalidDrive);
        if (archiver) {
            for (std::string& a : matchingEveryCase(*host, *cwd)) args.push_back(std::move(a));
        } else {
            args.push_back(std::move(*host));
        }
    }

    std::optional<fs::path> output;
    if (redirection) {
        std::optional<FileNumber> file = openRedirection(*redirection);
        if (!file) return;
        closeFile(*file);
        output = resolve(redirection->target);
    }

    std::fflush(nullptr);
    checkEndingSignal();  // a program is not started once the front end has been told to end
    const ProgramHooks hooks = interp().hooks;
    if (hooks.beforeProgram) hooks.beforeProgram();
    std::optional<int> status = spawnAndWait(*program, args, *cwd, output);
    // Told to end while the program ran: the terminal stays as the program left it, and the
    // program ends in order from here.
    checkEndingSignal();
    if (hooks.afterProgram) hooks.afterProgram();
    if (!status) return cannotRun(kBadCommand);
    interp().errorLevel = *status;
}

// ---- One line ----------------------------------------------------------------------------------

// Any character and a colon is a drive change, as DOS reads it; only a mapped letter changes drive.
bool isDriveChange(std::string_view word, std::string_view rest) {
    return word.size() == 2 && word[1] == ':' && trimBlanks(rest).empty();
}

bool isOwnBatchFile(const struct stat& st) {
    if (!interp().policy.ownBatchFilesOnly) return true;
    const FileIdentity id{st.st_dev, st.st_ino};
    for (const FileIdentity& own : interp().ownBatchFiles)
        if (own == id) return true;
    return false;
}

// NAME runs NAME.BAT, NAME.BAT runs itself; other extensions are never batch files. Where only the
// system's own batch files may run, a batch file that the tree holds (ARJ.BAT beside the files to
// back up) is no command at all.
std::optional<std::string> readBatchFile(std::string_view word) {
    std::string name(word);
    size_t slash = name.find_last_of("\\:");
    size_t dot = name.rfind('.');
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) {
        name += ".BAT";
    } else if (upperCase(name.substr(dot)) != ".BAT") {
        return std::nullopt;
    }
    std::optional<fs::path> host = tryResolve(name);
    if (!host) return std::nullopt;
    struct stat st;
    if (::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !isOwnBatchFile(st)) return std::nullopt;
    std::ifstream in(*host, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void runBatch(const std::string& text, BatchFile* running);

void executeCommand(std::string_view command, const std::optional<Redirection>& redirection, BatchFile* batch) {
    std::string_view rest;
    std::string_view word = firstWord(command, &rest);
    if (word.empty()) return;

    std::string_view glued;
    if (const Builtin* b = findBuiltin(word, &glued)) {
        std::string args = std::string(glued) + std::string(rest);
        runBuiltin(*b, args, redirection, batch);
        return;
    }
    if (isDriveChange(word, rest)) {
        changeDrive(word);
        return;
    }
    if (std::optional<std::string> text = readBatchFile(word)) {
        runBatch(*text, batch);
        return;
    }
    runExternal(command, redirection);
}

void executeLine(std::string_view raw, BatchFile* batch) {
    std::string_view line = skipBlanks(raw);
    bool quiet = false;
    while (!line.empty() && line.front() == '@') {
        quiet = true;
        line = skipBlanks(line.substr(1));
    }
    if (line.empty() || line.front() == ':') return;  // a label only marks a place
    if (batch != nullptr && batch->echo && !quiet) say(promptText() + std::string(line));
    ParsedLine parsed = parseRedirection(line);
    executeCommand(parsed.command, parsed.redirection, batch);
}

void runBatch(const std::string& text, BatchFile* running) {
    if (running != nullptr) {
        running->replace(text);
        return;
    }
    BatchFile batch(text, interp().echo);
    while (std::optional<std::string> line = batch.nextLine()) executeLine(*line, &batch);
}

}  // namespace

void runCommand(std::string_view line) { executeLine(line, nullptr); }

void changeDrive(std::string_view drive) {
    const std::string_view text = trimBlanks(drive);
    if (text.size() == 2 && isAsciiLetter(text[0]) && text[1] == ':' && isDriveMapped(text[0])) {
        setCurrentDrive(text[0]);
    } else {
        say(kInvalidDrive);
    }
}

void setInterpreterPolicy(InterpreterPolicy policy) { interp().policy = std::move(policy); }

void trustBatchFile(std::string_view dosPath) {
    std::optional<fs::path> host = tryResolve(dosPath);
    struct stat st;
    if (!host || ::stat(host->c_str(), &st) != 0) return;
    interp().ownBatchFiles.push_back(FileIdentity{st.st_dev, st.st_ino});
}

void resetInterpreter() {
    Interpreter& i = interp();
    i.errorLevel = 0;
    i.echo = true;
    i.ownBatchFiles.clear();
}

int errorLevel() { return interp().errorLevel; }

void setInterpreterOutput(std::function<void(std::string_view)> out) {
    interp().out = out ? std::move(out) : std::function<void(std::string_view)>(writeStdout);
}

void setProgramHooks(ProgramHooks hooks) { interp().hooks = std::move(hooks); }

}  // namespace dos
