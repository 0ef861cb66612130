#include "platform/process.h"

namespace dos {
namespace {

std::string& tail() {
    static std::string t;
    return t;
}

}  // namespace

void setCommandTail(int argc, char** argv) {
    std::string t;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) t += ' ';
        t += argv[i];
    }
    tail() = std::move(t);
}

void setCommandTail(std::string t) { tail() = std::move(t); }

const std::string& commandTail() { return tail(); }

void endProgram(int status) { throw ProgramEnd{status, 0}; }

void endProgramBySignal(int signal) { throw ProgramEnd{128 + signal, signal}; }

}  // namespace dos
