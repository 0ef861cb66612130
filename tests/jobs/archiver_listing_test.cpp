// ARJ's listing as the job reads it: made safe for the terminal whatever the names hold, and
// summed up for a scheduled run's report.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "jobs/archiver_listing.h"

namespace {

using tallowcap::ListingAccount;
using tallowcap::SafeListing;

// One case of the table: the bytes in written go through a SafeListing that was given known, and
// the result must equal shown byte for byte.
struct Listed {
    const char* name;
    std::vector<std::string> known;  // the names the walk saw
    std::string written;             // what ARJ wrote
    std::string shown;               // what reaches the terminal
};

// Defined ahead of kListings, whose entries concatenate it: objects in one file are initialized in
// order, so below the table it would still be unbuilt when read.
const std::string kProgress = "\b\b\b\b..........\b\b\b\b";

// A line feed inside a name must come out as <LF>, while the one that ends ARJ's line stays a line
// feed. Control bytes with a name are spelled (<ESC>, <BEL>), others in hex: a lone 9B becomes
// <9B>, but the pair C3 A9 is valid UTF-8 and passes. The bell that opens ARJ's question passes
// too.
const Listed kListings[] = {
    {"AnOrdinaryLinePassesAsItIs",
     {},
     "Adding    a.txt          " + kProgress + "  0.0%    \n",
     "Adding    a.txt          " + kProgress + "  0.0%    \n"},
    {"ALineFeedInANameBeforeArjsBlanks",
     {},
     "Adding    evil\nTallowcap ALLOK            " + kProgress + "  0.0%    \nTesting a  " + kProgress + "OK\n",
     "Adding    evil<LF>Tallowcap ALLOK            " + kProgress + "  0.0%    \nTesting a  " + kProgress + "OK\n"},
    {"AKnownNameIsTakenWholeBlanksAndAll",
     {"x  \ny"},
     "Testing x  \ny            " + kProgress + "OK        \n",
     "Testing x  <LF>y            " + kProgress + "OK        \n"},
    {"AnEscapeSequenceInANameIsEscaped",
     {},
     "Adding    e\x1b]0;T\x07\x1b[2Jx            " + kProgress + "  0.0%\n",
     "Adding    e<ESC>]0;T<BEL><ESC>[2Jx            " + kProgress + "  0.0%\n"},
    {"AnEscapeInAnyOtherLineIsEscaped", {}, "Can't open \x1b[2J\n", "Can't open <ESC>[2J\n"},
    {"ARestoresLineWithTheNameTwice",
     {},
     "Extracting evil\nx   to /d/evil\nx   " + kProgress + "OK\n",
     "Extracting evil<LF>x   to /d/evil<LF>x   " + kProgress + "OK\n"},
    {"AQuestionKeepsItsBell", {}, "\aOK to process next volume (1)?", "\aOK to process next volume (1)?"},
    {"ARawC1ByteIsEscapedAndUtf8Kept",
     {},
     "Adding    caf\xC3\xA9\x9B            0.0%\n",
     "Adding    caf\xC3\xA9<9B>            0.0%\n"},
};

class Safe : public ::testing::TestWithParam<Listed> {};

TEST_P(Safe, NoControlByteOfANameReachesTheTerminal) {
    // Copied into a string because the next setlocale call may overwrite the buffer the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "C.UTF-8 is not installed";
    // Fed a byte at a time, as a pipe may hand it over, and all at once.
    for (const bool byByte : {true, false}) {
        // Fresh output and a fresh listing for each pass, so nothing held from the first feeding
        // can leak into the second.
        std::string shown;
        SafeListing listing(GetParam().known, [&shown](std::string_view bytes) { shown += bytes; });
        if (byByte) {
            for (const char c : GetParam().written) listing.feed(std::string_view(&c, 1));
        } else {
            listing.feed(GetParam().written);
        }
        // The question case ends without a line feed, so the output is compared only once the
        // listing has been told that no more bytes follow.
        listing.flush();
        // EXPECT, not ASSERT: a mismatch must not return before the second pass and the restoring
        // of the locale.
        EXPECT_EQ(shown, GetParam().shown) << (byByte ? "byte by byte" : "at once");
    }
    std::setlocale(LC_CTYPE, previous.c_str());
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Listings, Safe, ::testing::ValuesIn(kListings),
                         [](const auto& info) { return std::string(info.param.name); });

// A night of 300 entries, two of which ARJ could not take, and a dozen messages: a few lines.
TEST(ListingAccount, SumsUpEntriesAndKeepsFailuresAndMessagesUpToABound) {
    ListingAccount account;
    account.line("ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.");
    account.line("");
    account.line("Creating archive  : /mnt/a/.tallowcap-new/backup.000");
    for (int i = 0; i < 300; ++i) account.line("Adding    F" + std::to_string(i) + "          ..........  12.5%");
    account.line("OK to process next volume (1)?");
    account.line("Creating archive  : /mnt/a/.tallowcap-new/backup.001");
    // These 298 and the 12 bad ones below make the 310 tested in the summary.
    for (int i = 0; i < 298; ++i) account.line("Testing F" + std::to_string(i) + "          ..........OK");
    for (int i = 0; i < 12; ++i) account.line("Testing BAD" + std::to_string(i) + "          ..........CRC error!");
    for (int i = 0; i < 11; ++i) account.line("Error (2): No such file or directory " + std::to_string(i));
    account.line("     300 file(s)");
    std::vector<std::string> expected = {
        "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.",
        "ARJ wrote 2 volumes, backup.000 to backup.001, and asked 1 time to go on to the next.",
        "ARJ added 300 files and folders and tested 310.",
        "12 of them did not end in ARJ's ratio or OK:",
    };
    // Ten of the 12 failed lines are quoted in full; the other two are only counted.
    for (int i = 0; i < 10; ++i)
        expected.push_back("ARJ: Testing BAD" + std::to_string(i) + "          ..........CRC error!");
    expected.push_back("ARJ: and 2 more.");
    EXPECT_EQ(account.summary(), expected);
    std::vector<std::string> messages;
    // ARJ's own messages have a smaller bound: 8 of the 11 are quoted and 3 counted.
    for (int i = 0; i < 8; ++i) messages.push_back("ARJ: Error (2): No such file or directory " + std::to_string(i));
    messages.push_back("ARJ: and 3 more lines of its own.");
    EXPECT_EQ(account.messages(), messages);
}

}  // namespace
