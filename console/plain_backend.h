#pragma once
// The console where there is no screen to paint (standard input and output are no terminal, or the
// terminal type is unknown or dumb): nothing of the 80x25 page is shown; what a person would have
// read (the plain lines the screens give) goes to standard output as lines of text in the locale's
// character set, and another program writes there as it likes.
#include "console/backend.h"

namespace console {

class PlainBackend : public Backend {
public:
    std::string readKey(const State&, int) override { return {}; }
    void pause(const State&, int) override {}
    void beep() override {}
    void tone(double, double) override {}
    void suspend(const State&) override {}
    void resume() override {}
    void shutdown(const State&) override {}
    void plainLine(std::string_view text) override;
    // ARJ's output comes through the program, so that each of its lines is whole and in its last
    // state before a line of the program's own follows it.
    int programOutputRelay() const override;
};

// Code page 437 text in the locale's character set: UTF-8 where the locale's is, else the locale's
// own character where it has one, else '?'.
std::string inLocaleCharacters(std::string_view cp437);

}  // namespace console
