/*
 * Checks that the command tail is the arguments after the program's name, blanks inside them kept,
 * and that ending the program throws its status instead of returning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace {

TEST(CommandTail, IsTheArgumentsJoinedByOneBlank) {
    const struct {
        std::vector<std::string> args;
        const char* tail;
    } cases[] = {
        {{"tallowcap"}, ""},
        {{"tallowcap", "C:\\WC30", "A", "1440"}, "C:\\WC30 A 1440"},
        {{"tallowcap", "C:\\WC30  A 1440"}, "C:\\WC30  A 1440"},
        {{"tallowcap", "", "A"}, " A"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // The pointers borrow from c.args, which outlives the call; the closing null is not
        // counted in the argument count.
        for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        dos::setCommandTail(static_cast<int>(c.args.size()), argv.data());
        EXPECT_EQ(dos::commandTail(), c.tail);
    }
}

TEST(EndProgram, ThrowsTheStatusToMain) {
    try {
        dos::endProgram(3);
        FAIL() << "returned";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, 3);
    }
}

}  // namespace
