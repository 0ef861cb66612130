#include "platform/builtins.h"

#include <string>

#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter_state.h"

namespace dos::shell {
namespace {

struct Context {
    BatchFile* batch = nullptr;  // null when the line was typed at the prompt
    const std::optional<Redirection>* redirection = nullptr;
    std::string* captured = nullptr;  // the command's output while it is redirected

    void print(std::string_view text) const {
        if (captured != nullptr) {
            captured->append(text);
        } else {
            shellState().out(text, {});
        }
    }
    void printLine(std::string_view text) const {
        print(text);
        print(kEol);
    }
    bool& echo() const { return batch != nullptr ? batch->echo : shellState().echo; }
};

void doRem(const Context&, std::string_view) {}

// ECHO drops the one separator after its name; everything behind it is the text, blanks and all.
void doEcho(const Context& ctx, std::string_view args) {
    std::string word = upperAscii(trimBlanks(args));
    if (word.empty()) {
        ctx.printLine(ctx.echo() ? "ECHO is on" : "ECHO is off");
    } else if (word == "ON" || word == "OFF") {
        ctx.echo() = word == "ON";
    } else {
        ctx.printLine(args.substr(1));
    }
}

void printDirectory(const Context& ctx, char drive) {
    ctx.printLine(DriveLetter(drive).below(currentDirectory(drive)));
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
            printDirectory(ctx, upperAscii(target[0]));
        } else {
            say(kInvalidDrive, target);
        }
        return;
    }
    try {
        if (!changeDirectory(target)) say(kInvalidDirectory, target);
    } catch (const DosError&) {
        say(kInvalidDrive, target);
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
    std::string word = upperAscii(firstWord(args, &rest));
    bool negate = false;
    if (word == "NOT") {
        negate = true;
        word = upperAscii(firstWord(rest, &rest));
    }
    std::string_view operand = firstWord(rest, &rest);
    std::string_view command = skipBlanks(rest);
    bool condition = false;
    if (word == "ERRORLEVEL" && isNumber(operand) && operand.size() <= 5) {
        condition = shellState().errorLevel >= std::stoi(std::string(operand));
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
    std::string w = upperAscii(word);
    for (const Builtin& b : kBuiltins) {
        if (w.size() < b.name.size() || w.compare(0, b.name.size(), b.name) != 0) continue;
        if (w.size() == b.name.size() || std::string_view("\\./").find(w[b.name.size()]) != std::string_view::npos) {
            *argsStart = word.substr(b.name.size());
            return &b;
        }
    }
    return nullptr;
}

void run(const Builtin& b, std::string_view args, const std::optional<Redirection>& redirection, BatchFile* batch) {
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
        // A file that could not take its text (a full disk) is not left holding part of it.
        discardMadeFile(*file);
        try {
            closeFile(*file);  // a no-op when it was closeFile that failed
        } catch (const DosError&) {}
        say(kFileCreationError, redirection->target);
    }
}

}  // namespace

bool runBuiltin(std::string_view word, std::string_view rest, const std::optional<Redirection>& redirection,
                BatchFile* batch) {
    std::string_view glued;
    const Builtin* b = findBuiltin(word, &glued);
    if (b == nullptr) return false;
    run(*b, std::string(glued) + std::string(rest), redirection, batch);
    return true;
}

}  // namespace dos::shell
