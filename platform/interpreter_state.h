#pragma once
// What the parts of the command interpreter share: its state, its messages, and the steps of one
// line that the built-ins call back into (IF runs a command, a redirection opens its file).
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/batch_file.h"
#include "platform/command_line.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter.h"

namespace dos::shell {

// COMMAND.COM's own messages, word for word, each followed by CR LF as DOS ends its lines.
constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kBadCommand = "Bad command or file name";
constexpr std::string_view kInvalidDrive = "Invalid drive specification";
constexpr std::string_view kInvalidDirectory = "Invalid directory";
constexpr std::string_view kLabelNotFound = "Label not found";
constexpr std::string_view kSyntaxError = "Syntax error";
constexpr std::string_view kFileCreationError = "File creation error";
constexpr std::string_view kAccessDenied = "Access denied";

struct ShellState {
    int errorLevel = 0;
    bool echo = true;  // the prompt's echo state; a batch starts with it and leaves it as it was
    std::function<void(std::string_view text, std::string_view about)> out;
    ProgramHooks hooks;
    InterpreterPolicy policy;
    std::vector<FileIdentity> ownBatchFiles;
    ArchiverConditions archiver;
    int lastSignal = 0;
    int lastKeptStoppedBy = 0;
};
ShellState& shellState();

// A message of the interpreter itself, at the console's cursor; `about` is the name it concerns
// (a drive, a directory, an argument), for whoever wants more than COMMAND.COM's words.
void say(std::string_view message, std::string_view about = {});

// The rest of a line once '@' and the redirection are off: a built-in, a drive change, a batch
// file or an external program. `batch` is null for a line typed at the prompt.
void executeCommand(std::string_view command, const std::optional<Redirection>& redirection, BatchFile* batch);

// Opens the redirection's file before the command runs, as DOS does, so that a relative name means
// the directory the command started in; nullopt (and the message said) when it cannot.
std::optional<FileNumber> openRedirection(const Redirection& r);

}  // namespace dos::shell
