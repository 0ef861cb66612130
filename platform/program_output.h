#pragma once
// A program's output as the front end reads it while the program runs: fed as it comes, in
// whatever pieces the pipe hands over, and told when the program has been quiet a while (a question
// waits for its answer).
//
// LineCollapser is the plain reading, for a mail or a journal: each line as a terminal showed it
// once the program was done with it. A backspace or a carriage return redraws a line in place (ARJ
// draws its progress so, "..........##########" over and over), so only the line's last state is
// kept; an escape sequence is skipped whole, as a terminal's parser takes it (ECMA-48: ESC and its
// intermediates and final byte, a CSI to its final byte, a string such as an OSC to its BEL or ST),
// a bell and the other control codes are dropped, and so are the blanks at a line's end.
#include <functional>
#include <string>
#include <string_view>

namespace dos {

class ProgramOutput {
public:
    virtual ~ProgramOutput() = default;
    virtual void feed(std::string_view bytes) = 0;
    // The program has been quiet with a line begun: that line goes out as it stands.
    virtual void flush() = 0;
    // Whether a line is begun and not yet ended.
    virtual bool pending() const = 0;
};

class LineCollapser : public ProgramOutput {
public:
    // `emit` gets each line with its '\n'.
    explicit LineCollapser(std::function<void(std::string_view)> emit) : emit_(std::move(emit)) {}
    void feed(std::string_view bytes) override;
    // Ends the line begun and not yet ended (a question waiting for its answer) as it stands now;
    // nothing when there is none.
    void flush() override;
    bool pending() const override { return !line_.empty(); }

private:
    enum class Sequence { None, Escape, Control, String, StringEscape };
    void endLine();
    void put(char c);
    bool inSequence(unsigned char byte);

    std::function<void(std::string_view)> emit_;
    std::string line_;
    std::size_t cursor_ = 0;
    Sequence sequence_ = Sequence::None;
};

}  // namespace dos
