// A program's output as a person reads it in a mail: each line in its last state.
#include <gtest/gtest.h>

#include <string>

#include "platform/program_output.h"

namespace {

struct Redraw {
    const char* name;
    std::string written;  // what the program wrote
    std::string read;     // what a person reads
};

const Redraw kRedraws[] = {
    // ARJ's progress: dots, then each hash over a dot, then the percentage over the lot.
    {"ProgressDrawnWithBackspaces",
     "Adding    big                    \b\b\b\b\b\b\b\b\b\b..........\b\b\b\b\b\b\b\b\b\b#\b##\b\b###\b\b\b"
     "##########\b\b\b\b\b\b\b\b\b\b100.0%    \n",
     "Adding    big          100.0%\n"},
    {"ALineRedrawnAfterACarriageReturn", "  10%\r  50%\r 100%\r\ndone\n", " 100%\ndone\n"},
    {"BellsAndEscapesDrawNothing", "\aOK to process next volume (1)? \x1b\n", "OK to process next volume (1)?\n"},
    {"EmptyLinesStay", "one\n\ntwo\n", "one\n\ntwo\n"},
    {"ATabReachesTheNextStop", "a\tb\n", "a       b\n"},
    // A question left waiting for its answer ends as it stands, and the answer's line follows.
    {"AQuestionWithoutItsLineEnd", "Overwrite?", "Overwrite?\n"},
    {"ABackspaceAtTheStartOfALineGoesNowhere", "\b\bx\n", "x\n"},
    // A terminal takes an escape sequence whole: none of its bytes draws.
    {"AnOscStringToItsBellDrawsNothing", "\x1b]0;TITLE\x07name\n", "name\n"},
    {"AnOscStringToItsStringTerminator", "\x1b]0;TITLE\x1b\\name\n", "name\n"},
    {"AControlSequenceToItsFinalByte", "\x1b[2J\x1b[1;31mred\x1b[0m\n", "red\n"},
    {"AnEscapeWithAnIntermediate", "\x1b(0q\x1b(Bq\n", "qq\n"},
    {"ACancelEndsASequence", "\x1b[12\x18x\n", "x\n"},
};

class Collapse : public ::testing::TestWithParam<Redraw> {};

TEST_P(Collapse, KeepsEachLinesLastState) {
    std::string read;
    dos::LineCollapser lines([&read](std::string_view line) { read += line; });
    // Fed a byte at a time, as a pipe may hand it over.
    for (const char c : GetParam().written) lines.feed(std::string_view(&c, 1));
    lines.flush();
    EXPECT_EQ(read, GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Cases, Collapse, ::testing::ValuesIn(kRedraws),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
