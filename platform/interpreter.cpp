// The command interpreter. Each line goes through the same fixed order: strip '@', split off the
// redirection (command_line.cpp), then a built-in (builtins.cpp), a drive change, a batch file
// (batch_file.cpp), and last an external program (child_process.cpp). runCommand itself never raises
// a numbered error, as a command that fails only prints its message.
#include "platform/interpreter.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>
#include <filesystem>

#include "platform/builtins.h"
#include "platform/child_process.h"
#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter_state.h"
#include "platform/program_arguments.h"
#include "platform/signals.h"
#include "platform/unique_fd.h"
#include "platform/write_fully.h"

extern char** environ;

namespace fs = std::filesystem;

namespace dos {
namespace shell {
namespace {

// The error level of a program that could not be started, so that a job reports a failure.
constexpr int kCannotRunLevel = 2;

void writeStdout(std::string_view text, std::string_view) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string promptText() {
    char drive = currentDrive();
    return DriveLetter(drive).below(currentDirectory(drive)) + ">";
}

void cannotRun(std::string_view message, std::string_view about) {
    say(message, about);
    shellState().errorLevel = kCannotRunLevel;
}

bool programAllowed(const std::string& name) {
    const std::vector<std::string>& allowed = shellState().policy.programs;
    if (allowed.empty()) return true;
    for (const std::string& a : allowed)
        if (sameIgnoringCase(a, name)) return true;
    return false;
}

// Whether a command line's first word runs the archiver, whose start differs from any other program's.
bool isArchiver(std::string_view word) { return sameIgnoringCase(word, "ARJ"); }

// The archiver reads default switches from ARJ_SW and, when that is not set, from ~/.arj.cfg and
// /etc/arj.cfg: any of them could change what the job's command line asks of it (-y answers its
// volume questions, -m4 makes another archive). It starts with ARJ_SW set and empty, which stops
// all three, so that its switches come from the batch line alone.
std::vector<std::string> archiverEnvironment() {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.rfind("ARJ_SW=", 0) == 0 || entry.rfind("ARJ_SFX=", 0) == 0) continue;
        out.emplace_back(entry);
    }
    out.emplace_back("ARJ_SW=");
    return out;
}

// A memory file holding `text`, for a program to read by its path in /proc/self/fd. Sealed, so that
// no one who gets hold of it can change it; closed on exec unless handed on.
UniqueFd memoryFileWith(std::string_view text) {
    UniqueFd file(static_cast<int>(::memfd_create("tallowcap-list", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    if (!file || !writeFully(file.get(), text) ||
        ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return UniqueFd();
    return file;
}

// How an external program line starts: the program found on PATH and its DOS arguments made host
// paths, in the current directory (held open as `cwd`). nullopt, after the interpreter's message,
// when it cannot start.
std::optional<ProgramStart> programStartFor(std::string_view command, std::optional<HostName>& cwd) {
    std::vector<std::string> words = splitArguments(command);
    if (words.empty()) return std::nullopt;
    cwd = tryLocate(std::string(1, currentDrive()) + ":", LastLink::Follow);
    if (!cwd || !cwd->folder || cwd->leaf != ".") {
        cannotRun(kInvalidDirectory, {});
        return std::nullopt;
    }
    std::optional<fs::path> program;
    if (programAllowed(words[0])) program = findOnPath(words[0], cwd->host);
    if (!program) {
        cannotRun(kBadCommand, words[0]);
        return std::nullopt;
    }
    // The archiver matches names case-sensitively where DOS did not.
    const bool archiver = isArchiver(words[0]);
    std::vector<std::string> args{words[0]};
    for (size_t i = 1; i < words.size(); ++i) {
        HostArgument host = hostArgument(words[i]);
        if (host.status != HostArgument::Status::Ok) {
            cannotRun(host.status == HostArgument::Status::NoDrive ? kInvalidDrive : kAccessDenied, words[i]);
            return std::nullopt;
        }
        if (archiver) {
            for (std::string& a : matchingEveryCase(host.text)) args.push_back(std::move(a));
        } else {
            args.push_back(std::move(host.text));
        }
    }
    ProgramStart start;
    start.program = *program;
    start.args = args;
    start.folder = cwd->folder.get();
    if (archiver) {
        start.environment = archiverEnvironment();
        start.user = shellState().archiver.user;
        start.umask = shellState().archiver.umask;
        start.onMountChange = shellState().archiver.onMountChange;
    }
    return start;
}

void runExternal(std::string_view command, const std::optional<Redirection>& redirection) {
    std::optional<HostName> cwd;
    std::optional<ProgramStart> prepared = programStartFor(command, cwd);
    if (!prepared) return;
    ProgramStart& start = *prepared;
    const std::string name = start.args.front();
    const bool archiver = isArchiver(name);
    // What the job hands the archiver beside its command line. Without it the archiver does not run.
    UniqueFd extraFile;
    if (archiver && shellState().archiver.extraFile) {
        const ArchiverConditions::ExtraFile& extra = *shellState().archiver.extraFile;
        extraFile = memoryFileWith(extra.text);
        if (!extraFile) return cannotRun(kBadCommand, name);
        start.args.push_back(extra.prefix + "/proc/self/fd/" + std::to_string(extraFile.get()));
        start.inherited.push_back(extraFile.get());
    }
    std::optional<FileNumber> output;
    if (redirection) {
        output = openRedirection(*redirection);
        if (!output) return;
    }
    start.output = output ? descriptorOf(*output) : -1;
    if (!output && archiver) start.relay = shellState().archiver.output;
    if (!output && shellState().hooks.outputRelay) start.relayTo = shellState().hooks.outputRelay();

    std::fflush(nullptr);
    const auto closeOutput = [&output] {
        if (output) closeFile(*output);
    };
    try {
        checkEndingSignal();  // a program is not started once the front end has been told to end
        const ProgramHooks hooks = shellState().hooks;
        if (hooks.beforeProgram) hooks.beforeProgram();
        checkEndingSignal();  // nor when that came while the terminal was handed over
        shellState().lastSignal = 0;
        shellState().lastKeptStoppedBy = 0;
        const std::optional<ProgramExit> ended = startAndWait(start);
        // Told to end while the program ran: the terminal stays as the program left it, and the
        // program ends in order from here.
        checkEndingSignal();
        if (hooks.afterProgram) hooks.afterProgram();
        closeOutput();
        if (!ended) return cannotRun(kBadCommand, name);
        shellState().errorLevel = ended->level;
        shellState().lastSignal = ended->signal;
        shellState().lastKeptStoppedBy = ended->keptStoppedBy;
    } catch (...) {
        try {
            closeOutput();
        } catch (...) {}
        throw;
    }
}

// Any character and a colon is a drive change, as DOS reads it; only a mapped letter changes drive.
bool isDriveChange(std::string_view word, std::string_view rest) {
    return word.size() == 2 && word[1] == ':' && trimBlanks(rest).empty();
}

bool isOwnBatchFile(const FileIdentity& id) {
    for (const FileIdentity& own : shellState().ownBatchFiles)
        if (own == id) return true;
    return false;
}

// NAME runs NAME.BAT, NAME.BAT runs itself; other extensions are never batch files. Where only the
// system's own batch files may run, the text that runs is the one the system wrote, read back
// through the handle it was written with: a batch file that the tree holds (ARJ.BAT beside the
// files to back up), or one put at the name since, is no command at all.
std::optional<std::string> readBatchFile(std::string_view word) {
    std::string name(word);
    size_t slash = name.find_last_of("\\:");
    size_t dot = name.rfind('.');
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) {
        name += ".BAT";
    } else if (upperAscii(name.substr(dot)) != ".BAT") {
        return std::nullopt;
    }
    if (shellState().policy.ownBatchFilesOnly) {
        const MadeFile made = madeFile(name);
        if (made.state != MadeFile::State::Written || !isOwnBatchFile(made.identity)) return std::nullopt;
        return made.bytes;
    }
    try {
        return readWholeFile(name);
    } catch (const DosError&) {
        return std::nullopt;
    }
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

void runBatch(std::string text, BatchFile* running) {
    auto lines = std::make_unique<TextLineReader>(std::move(text));
    if (running != nullptr) {
        running->replace(std::move(lines));
        return;
    }
    BatchFile batch(std::move(lines), shellState().echo);
    while (std::optional<std::string> line = batch.nextLine()) executeLine(*line, &batch);
}

}  // namespace

ShellState& shellState() {
    static ShellState s = [] {
        ShellState fresh;
        fresh.out = writeStdout;
        return fresh;
    }();
    return s;
}

void say(std::string_view message, std::string_view about) {
    std::string text(message);
    text += kEol;
    shellState().out(text, about);
}

std::optional<FileNumber> openRedirection(const Redirection& r) {
    if (r.malformed) {
        say(kSyntaxError);
        return std::nullopt;
    }
    try {
        return r.append ? openForAppend(r.target) : makeFile(r.target);
    } catch (const DosError&) {
        say(kFileCreationError, r.target);
        return std::nullopt;
    }
}

void executeCommand(std::string_view command, const std::optional<Redirection>& redirection, BatchFile* batch) {
    std::string_view rest;
    std::string_view word = firstWord(command, &rest);
    if (word.empty()) return;
    if (runBuiltin(word, rest, redirection, batch)) return;
    if (isDriveChange(word, rest)) {
        changeDrive(word);
        return;
    }
    if (std::optional<std::string> text = readBatchFile(word)) {
        runBatch(std::move(*text), batch);
        return;
    }
    runExternal(command, redirection);
}

}  // namespace shell

void runCommand(std::string_view line) { shell::executeLine(line, nullptr); }

int errorLevel() { return shell::shellState().errorLevel; }

void changeDrive(std::string_view drive) {
    const std::string_view text = trimBlanks(drive);
    if (text.size() == 2 && isAsciiLetter(text[0]) && text[1] == ':' && isDriveMapped(text[0])) {
        setCurrentDrive(text[0]);
    } else {
        shell::say(shell::kInvalidDrive, text);
    }
}

void setInterpreterOutput(std::function<void(std::string_view text, std::string_view about)> out) {
    shell::shellState().out = out ? std::move(out) : shell::writeStdout;
}

void setProgramHooks(ProgramHooks hooks) { shell::shellState().hooks = std::move(hooks); }

void setInterpreterPolicy(InterpreterPolicy policy) { shell::shellState().policy = std::move(policy); }

std::optional<ProgramExit> runProgramInto(std::string_view line, int output) {
    std::optional<HostName> cwd;
    std::optional<ProgramStart> start = shell::programStartFor(line, cwd);
    if (!start) return std::nullopt;
    const UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    start->input = nothing.get();
    start->output = output;
    start->errorOutput = output;
    checkEndingSignal();
    const std::optional<ProgramExit> ended = startAndWait(*start);
    checkEndingSignal();
    return ended;
}

void setArchiverConditions(ArchiverConditions conditions) { shell::shellState().archiver = std::move(conditions); }

int lastProgramSignal() { return shell::shellState().lastSignal; }

int lastProgramKeptStoppedBy() { return shell::shellState().lastKeptStoppedBy; }

void trustBatchFile(std::string_view dosPath) {
    const MadeFile made = madeFile(dosPath);
    if (made.state == MadeFile::State::Written) shell::shellState().ownBatchFiles.push_back(made.identity);
}

void resetInterpreter() {
    shell::ShellState& s = shell::shellState();
    s.errorLevel = 0;
    s.echo = true;
    s.ownBatchFiles.clear();
    s.archiver = {};
    s.lastSignal = 0;
    s.lastKeptStoppedBy = 0;
}

}  // namespace dos
