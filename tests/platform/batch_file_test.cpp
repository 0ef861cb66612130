// The batch file over a reader of its lines: GOTO rewinds and scans, a handed-over batch replaces the
// running one, and the text reader takes CR LF and LF lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/batch_file.h"

namespace {

// Lines of a test's own, counting how often the batch rewinds them.
class FakeLines : public dos::LineReader {
public:
    FakeLines(std::vector<std::string> lines, int* rewinds) : lines_(std::move(lines)), rewinds_(rewinds) {}
    void rewind() override {
        at_ = 0;
        ++*rewinds_;
    }
    std::optional<std::string> next() override {
        if (at_ >= lines_.size()) return std::nullopt;
        return lines_[at_++];
    }

private:
    std::vector<std::string> lines_;
    std::size_t at_ = 0;
    int* rewinds_;
};

std::vector<std::string> rest(dos::BatchFile& batch) {
    std::vector<std::string> out;
    while (std::optional<std::string> line = batch.nextLine()) out.push_back(*line);
    return out;
}

TEST(BatchFile, GotoRewindsAndScansForTheLabelIgnoringCase) {
    int rewinds = 0;
    dos::BatchFile batch(std::make_unique<FakeLines>(std::vector<std::string>{"@ECHO OFF", "GOTO later", ":FIRST",
                                                                              "one", "  :Later extra words", "two"},
                                                     &rewinds),
                         true);
    EXPECT_EQ(batch.nextLine(), "@ECHO OFF");
    EXPECT_EQ(batch.nextLine(), "GOTO later");
    EXPECT_TRUE(batch.jumpTo("LATER"));
    EXPECT_EQ(rewinds, 1);
    EXPECT_EQ(rest(batch), std::vector<std::string>{"two"});
    // Back to a label above: the scan starts from the top again.
    EXPECT_TRUE(batch.jumpTo("first"));
    EXPECT_EQ(rewinds, 2);
    EXPECT_EQ(rest(batch), (std::vector<std::string>{"one", "  :Later extra words", "two"}));
}

TEST(BatchFile, AMissingLabelEndsTheBatch) {
    int rewinds = 0;
    dos::BatchFile batch(std::make_unique<FakeLines>(std::vector<std::string>{"GOTO NOWHERE", "after"}, &rewinds),
                         false);
    EXPECT_EQ(batch.nextLine(), "GOTO NOWHERE");
    EXPECT_FALSE(batch.jumpTo("NOWHERE"));
    EXPECT_EQ(batch.nextLine(), std::nullopt);
    EXPECT_FALSE(batch.echo);
}

TEST(BatchFile, AnotherBatchTakesOverForGood) {
    int rewinds = 0;
    dos::BatchFile batch(std::make_unique<FakeLines>(std::vector<std::string>{"FIRST", "never"}, &rewinds), true);
    EXPECT_EQ(batch.nextLine(), "FIRST");
    batch.replace(std::make_unique<FakeLines>(std::vector<std::string>{"second"}, &rewinds));
    EXPECT_EQ(rest(batch), std::vector<std::string>{"second"});
}

TEST(TextLineReader, TakesCrLfAndLfLinesAndALastLineWithoutEnd) {
    dos::TextLineReader lines("one\r\ntwo\n\r\nlast");
    std::vector<std::string> read;
    while (std::optional<std::string> line = lines.next()) read.push_back(*line);
    EXPECT_EQ(read, (std::vector<std::string>{"one", "two", "", "last"}));
    lines.rewind();
    EXPECT_EQ(lines.next(), "one");
}

}  // namespace
