#pragma once
// A program's output as a person reads it in a mail or a journal: each line as a terminal showed it
// once the program was done with it. A backspace or a carriage return redraws a line in place (ARJ
// draws its progress so, "..........##########" over and over), so only the line's last state is
// kept; a bell and the other control codes are dropped, and so are the blanks at a line's end.
#include <functional>
#include <string>
#include <string_view>

namespace dos {

class LineCollapser {
public:
    // `emit` gets each line with its '\n'.
    explicit LineCollapser(std::function<void(std::string_view)> emit) : emit_(std::move(emit)) {}
    void feed(std::string_view bytes);
    // Ends the line begun and not yet ended (a question waiting for its answer) as it stands now;
    // nothing when there is none.
    void flush();
    bool pending() const { return !line_.empty(); }

private:
    void endLine();

    std::function<void(std::string_view)> emit_;
    std::string line_;
    std::size_t cursor_ = 0;
};

}  // namespace dos
