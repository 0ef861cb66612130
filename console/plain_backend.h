#pragma once
// The console where there is no screen to paint (standard input and output are no terminal, or the
// terminal type is unknown or dumb): nothing of the 80x25 page is shown; what a person would have
// read (the plain lines the screens give) goes to standard output as lines of text in the locale's
// character set.
#include <string>
#include <vector>

#include "console/backend.h"

namespace console {

class PlainBackend : public Backend {
public:
    // The first line goes out at once. `hold`: the later ones are kept until finish(), so that what
    // ended the run can stand right below the first; otherwise they go out as they come, gathered
    // into writes of many lines.
    explicit PlainBackend(bool hold = false) : hold_(hold) {}
    std::string readKey(const State&, int) override { return {}; }
    void pause(const State&, int) override {}
    void beep() override {}
    void tone(double, double) override {}
    void suspend(const State&) override { send(); }  // what is said goes out before another program runs
    void resume() override {}
    void shutdown(const State&) override { send(); }
    void plainLine(std::string_view text) override;
    // ARJ's output comes through the program, so that each of its lines is whole and in its last
    // state before a line of the program's own follows it.
    int programOutputRelay() const override;
    // The held lines with `head` in front of them and `closing` after them, all sent.
    void finish(const std::vector<std::string>& head, std::string_view closing);
    // Why standard output could not take what was sent ("" while it took everything).
    const std::string& writeError() const { return error_; }

private:
    void add(std::string_view text);
    void send();

    bool hold_;
    bool first_ = true;
    std::vector<std::string> held_;
    std::string out_;
    std::string error_;
};

// Code page 437 text in the locale's character set: UTF-8 where the locale's is, else the locale's
// own character where it has one, else '?'.
std::string inLocaleCharacters(std::string_view cp437);

}  // namespace console
