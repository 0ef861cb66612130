// The real program in a pseudo-terminal, with the stand-in archiver: what the user sees, what the
// archiver is handed, what the log records.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "tests/e2e/e2e_support.h"
#include "tests/support/outcomes.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using tallowcap::testing::kNoSetOnA;
using tallowcap::testing::OutcomeText;
using tallowcap::testing::outcomeText;

// Pumps until the frame that has just started arriving is complete. An animated prompt keeps
// writing, so this gives up being quiet after a second.
void settle(VtermHarness& term) { term.waitForQuiet(100ms, 1s); }

// Gives at least two upper-case digits, so 27 reads "1B" like the constants in the tests. The
// width is a minimum: a glyph such as U+2592 comes out in full as "2592". The buffer has room for
// seven digits and snprintf cuts off anything longer.
std::string hex(int attr) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", attr);
    return text;
}

// A run of cells: its text and the one attribute all of its cells show.
struct Field {
    // Both count from 1, as the harness does: row 1, column 1 is the top left cell.
    int row, column;
    std::string text;
    // A PC text attribute: background in the high four bits, foreground in the low four. 0x1E is
    // yellow (E) on blue (1).
    int attr;
};

// Compares the screen as it stands and waits for nothing, so callers first wait for the frame they
// mean. The checks do not abort: one run lists all the fields that differ.
void expectFields(const VtermHarness& term, std::initializer_list<Field> fields) {
    for (const Field& f : fields) {
        std::size_t cellCount = 0;
        // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "▒▒▒" is
        // nine bytes but three cells. This holds only for text whose characters take one cell
        // each, so keep wide and combining characters out of the tables.
        for (unsigned char byte : f.text) cellCount += (byte & 0xC0) != 0x80;
        const int n = static_cast<int>(cellCount);
        EXPECT_EQ(cells(term, f.row, f.column, n), f.text) << "row " << f.row << ", column " << f.column;
        // Each cell is checked by itself, so a colour that starts or ends one column off is
        // reported at that column.
        for (int c = f.column; c < f.column + n; ++c)
            EXPECT_EQ(hex(term.pcAttr(f.row, c)), hex(f.attr))
                << "attribute of row " << f.row << ", column " << c << " (in \"" << f.text << "\")";
    }
}

// Drive C: with C:\WC30 holding a small tree and the exclusion list the archiver needs.
void makeBoard(const Drives& drives) {
    makeTree(drives.c() / "WC30", {.files = 12, .binaryBytes = 20000, .seed = 7});
    // Opening the stream is what creates the file. Nothing is written, so the list is empty, and
    // the temporary closes at the end of the statement.
    std::ofstream(drives.c() / "exclude.lst").flush();
}

// One whole job in order: confirmation, hand-over, completion, exit, and then what was left on
// disk. The calls, the log and the drives are read only after the program has ended, when nothing
// can still change them.
TEST(ProgramE2e, UnattendedBackupConfirmsHandsOverReportsAndLogs) {
    Drives drives;
    makeBoard(drives);
    auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "1440"}, .fakeWaitsForEnter = true});
    VtermHarness& t = *term;

    ASSERT_TRUE(t.waitFor(
        [&] {
            // Two far-apart rows are asked for because a frame can arrive in pieces, and one of
            // them alone would not show that the other is there. The empty brackets mean that no
            // answer has been typed yet.
            return t.rowText(21).find("Ok to continue? [ ]") != std::string::npos &&
                   t.rowText(16).find("[A:]") != std::string::npos;
        },
        kScreenWait))
        << t.screenDump();
    settle(t);
    // Neighbouring fields must meet exactly: the seven characters of C:\WC30 fill columns 36 to
    // 42, so the closing bracket belongs in 43. A value that is padded or cut moves or loses its
    // bracket.
    expectFields(t, {{12, 35, "[", 0x1B},
                     {12, 36, "C:\\WC30", 0x1E},
                     {12, 43, "]", 0x1B},
                     {13, 27, "Size of target drive: [", 0x1B},
                     {13, 50, "1440", 0x1E},
                     {13, 54, "]", 0x1B},
                     {16, 38, "[", 0x1B},
                     {16, 39, "A:", 0x1E},
                     {16, 41, "]", 0x1B},
                     {1, 1, "▒▒▒", 0x13},  // the fill
                     {5, 21, "┌", 0x10},   // the dark side of the blue frame
                     {21, 30, "Ok to continue? ", 0x0F},
                     {21, 46, "[ ]", 0x0C}});

    // Y: the hand-over screen stays while the archiver runs, which talks from row 18 in light grey.
    t.sendKeys("y");
    ASSERT_TRUE(t.waitForRowText(18, "Stand-in archiver: press Enter", kScreenWait)) << t.screenDump();
    expectFields(t, {{6, 17, "Program execution will now be passed on to ", 0x3E},
                     {6, 60, "ARJ", 0x31},
                     {18, 1, "Stand-in archiver", 0x07}});
    EXPECT_TRUE(t.ttyCookedWithEcho()) << "the archiver gets a terminal that reads lines";
    // The letter is the end of the last mode switch in the output: 'h' turns bracketed paste on,
    // 'l' turns it off. Over this run it has to be 'l' for the archiver, 'h' again on the
    // completion screen and 'l' once the program has ended.
    EXPECT_EQ(lastBracketedPaste(t.output()), 'l') << "a paste reaches the archiver as plain typing";
    t.sendKeys(keys::Enter);

    ASSERT_TRUE(t.waitFor([&] { return completionShown(t); }, kScreenWait)) << t.screenDump();
    settle(t);
    EXPECT_EQ(lastBracketedPaste(t.output()), 'h');
    // The same entry supplies the message on the screen here and the report lines in the log
    // below, so the two are held to one wording.
    const OutcomeText& success = outcomeText("ALLOK");
    expectFields(t, {{12, success.column, success.message, 0x3F},
                     {15, 28, "Press any key to continue", 0x31},
                     {15, 24, "■", 0x38},
                     {15, 25, "■", 0x31},
                     {15, 26, "■", 0x39},
                     {8, 12, "╔", 0x30},
                     {4, 2, "▒", 0x13}});
    EXPECT_EQ(t.rowText(2).find_first_not_of(' '), std::string::npos) << "rows 1-3 are cleared";

    t.sendKeys(" ");
    EXPECT_EQ(t.waitForExit(kScreenWait), 0) << t.screenDump();
    EXPECT_TRUE(t.ttyCookedWithEcho());
    EXPECT_EQ(lastBracketedPaste(t.output()), 'l');
    EXPECT_EQ(t.cursor().row, 22) << "the shell's prompt comes below row 21";

    const auto calls = archiverCalls(drives);
    // Stops the test here if the count is off, because both entries are indexed below. The first
    // call packs, the second tests what was packed.
    ASSERT_EQ(calls.size(), 2u);
    const std::string c = drives.c().string(), a = drives.a().string();
    EXPECT_EQ(calls[0].cwd, c + "/WC30");
    // The new set is made apart, in a fresh folder of the target's that ARJ reaches through the
    // job's own descriptor, then read back by ARJ's own test before it takes the old one's place.
    const auto named = [](std::vector<std::string> argv) {
        // Replaces the changing part of the path with the fixed text "<new set>", so whole
        // argument lists can be compared. The list is taken by value, which leaves the recorded
        // calls as they were.
        for (std::string& arg : argv) arg = tallowcap::testing::withNewSetNamed(arg);
        return argv;
    };
    // Compared as a whole, so order counts and an extra or missing switch fails. Paths are built
    // from the temporary drive's real location, not from "C:".
    const std::vector<std::string> expected = {"a",
                                               "<new set>/backup.000",
                                               "-r",
                                               "-vv1440",
                                               "-a1",
                                               "-b2",
                                               "-i1",
                                               "-js",
                                               "-jt",
                                               "-xbackup.log",
                                               "-x!" + c + "/exclude.lst",
                                               "-ji" + c + "/corbelix.idx",
                                               "-w" + c + "/",
                                               "-jm"};
    // Skips argv[0], the name the archiver was started under, which is not part of the expected
    // list.
    EXPECT_EQ(named({calls[0].argv.begin() + 1, calls[0].argv.end()}), expected);
    EXPECT_EQ(named({calls[1].argv.begin() + 1, calls[1].argv.end()}),
              (std::vector<std::string>{"t", "<new set>/backup.000", "-v", "-y"}));

    // The log is created with a lower-case name and holds the header and the success trailer.
    ASSERT_FALSE(findNoCase(drives.c() / "WC30", "BACKUP.LOG").empty());
    // The look-up above ignores case and would accept any spelling; this one asks for the exact
    // lower-case name.
    ASSERT_TRUE(fs::exists(drives.c() / "WC30" / "backup.log"));
    const TextLines log = readCrLfLines(drives.c() / "WC30" / "backup.log");
    EXPECT_TRUE(log.wellFormed) << "every line ends in CR LF";
    // Five header lines (0 to 4), four report lines (5 to 8), the closing time (9) and a rule
    // (10). A different count must stop the test, since the lines are indexed below.
    ASSERT_EQ(log.lines.size(), 11u);
    EXPECT_EQ(log.lines[0], kLogRule);
    EXPECT_EQ(log.lines[1], "   ******** Tallowcap version 5.0 by Quenmarl ********");
    // The time differs from run to run, so only its form is checked. regex_match must cover the
    // whole line, so text before or after it fails too.
    EXPECT_TRUE(std::regex_match(log.lines[2], std::regex("   Backup operation was started at " +
                                                          std::string(R"(\d\d:\d\d:\d\d on \d\d-\d\d-\d{4})"))))
        << log.lines[2];
    EXPECT_EQ(log.lines[3], "   ARJ invoked.");
    EXPECT_EQ(log.lines[4], kLogRule);
    EXPECT_EQ(std::vector<std::string>(log.lines.begin() + 5, log.lines.begin() + 9), success.reportLines());
    EXPECT_TRUE(std::regex_match(log.lines[9], std::regex(R"(Log file closed at \d\d:\d\d:\d\d on \d\d-\d\d-\d{4}\.)")))
        << log.lines[9];
    EXPECT_EQ(log.lines[10], kLogRule);

    EXPECT_TRUE(scratchFilesIn(drives.c() / "WC30").empty());
    EXPECT_TRUE(scratchFilesIn(drives.c()).empty());
    // The volume now stands under its final name at the top of the target, and the folder it was
    // made in is gone. Only the end of the file is compared.
    EXPECT_TRUE(readBytes(drives.a() / "backup.000").ends_with("stand-in volume 0\n"));
    EXPECT_FALSE(fs::exists(drives.a() / ".tallowcap-new"));
}

// What the archiver's exit code turns into on the completion screen and in the log.
TEST(ProgramE2e, ArchiverFailureIsReportedOnTheCompletionScreen) {
    // Each word gets fresh drives and a fresh program, so no log or call record carries over from
    // one round to the next.
    for (const char* word : {"FATAL", "WARNING"}) {
        const OutcomeText& c = outcomeText(word);
        SCOPED_TRACE("archiver exit code " + std::to_string(c.exitCode));
        Drives drives;
        makeBoard(drives);
        auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "720"}, .fakeExitCode = c.exitCode});
        ASSERT_TRUE(term->waitForText("Ok to continue?", kScreenWait)) << term->screenDump();
        term->sendKeys("Y");
        ASSERT_TRUE(term->waitFor([&] { return completionShown(*term); }, kScreenWait)) << term->screenDump();
        settle(*term);
        expectFields(*term, {{12, c.column, c.message, 0x3F}});
        term->sendKeys(keys::Enter);
        EXPECT_EQ(term->waitForExit(kScreenWait), c.status);
        const auto calls = archiverCalls(drives);
        // A successful job makes two calls. After a failed packing call the archiver is not
        // started again to test the set.
        ASSERT_EQ(calls.size(), 1u);
        // Index 4 counts the program name: name, "a", the set's path, "-r", then the volume size.
        EXPECT_EQ(calls[0].argv.at(4), "-vv720");
        const TextLines log = readCrLfLines(drives.c() / "WC30" / "backup.log");
        const std::vector<std::string> report = c.reportLines({kNoSetOnA});
        // The report begins after the five header lines. The check keeps the iterators below
        // inside the log; the closing lines after the report are not compared here.
        ASSERT_GE(log.lines.size(), 5 + report.size());
        EXPECT_EQ(std::vector<std::string>(log.lines.begin() + 5, log.lines.begin() + 5 + report.size()), report);
    }
}

TEST(ProgramE2e, CreditsPromptAnimatesWithoutSpinningThenMenuAndExit) {
    Drives drives;
    auto term = startProgram(drives, {});
    VtermHarness& t = *term;
    ASSERT_TRUE(t.waitForRowText(24, "Press any key to continue", kScreenWait)) << t.screenDump();
    settle(t);
    // Columns 23 and 57 are left out on purpose: their marks change all the time and are sampled
    // below.
    expectFields(t, {{24, 24, "■", 0x08},
                     {24, 25, "■", 0x01},
                     {24, 26, "■", 0x09},
                     {24, 27, "<", 0x03},
                     {24, 28, "Press any key to continue", 0x0C},
                     {24, 53, ">", 0x03},
                     {24, 54, "■", 0x09},
                     {24, 55, "■", 0x01},
                     {24, 56, "■", 0x08}});
    EXPECT_EQ(cells(t, 5, 19, 41), "║          Tallowcap ver 5.00           ║") << t.screenDump();

    // Both marks alternate between a light green "!" and a yellow "¡"; waiting costs next to no CPU.
    std::set<std::pair<char32_t, int>> seen[2];
    const double cpuBefore = t.cpuTimeSeconds();
    const auto start = std::chrono::steady_clock::now();
    // Samples in short steps for three seconds to catch both phases of each mark. The sets keep
    // glyph and colour together, so a right glyph in the wrong colour becomes an extra entry and
    // fails the comparison.
    while (std::chrono::steady_clock::now() - start < 3s) {
        t.pump(15ms);
        seen[0].insert({t.glyph(24, 23), t.pcAttr(24, 23)});
        seen[1].insert({t.glyph(24, 57), t.pcAttr(24, 57)});
    }
    const double cpu = t.cpuTimeSeconds() - cpuBefore;
    // Checked before the CPU limit, because a program that had already ended would use no CPU
    // either and pass it.
    ASSERT_TRUE(t.running()) << t.screenDump();
    const std::set<std::pair<char32_t, int>> both = {{U'!', 0x0A}, {U'¡', 0x0E}};
    for (int side = 0; side < 2; ++side) {
        std::string shown;
        // Spells out what was seen for the failure message: a light green "!" becomes " U+21/0A".
        for (const auto& [glyph, attr] : seen[side]) shown += " U+" + hex(static_cast<int>(glyph)) + "/" + hex(attr);
        EXPECT_EQ(seen[side], both) << (side ? "column 57" : "column 23") << " showed" << shown;
    }
    // A loop that polled without sleeping would use close to 3 s; the limit is a tenth of the
    // waiting time.
    EXPECT_LT(cpu, 0.3) << "CPU seconds used while waiting 3 s for a key";

    t.sendKeys("q");
    ASSERT_TRUE(t.waitForText("Please enter your option: [", kScreenWait)) << t.screenDump();
    settle(t);
    // The space after the backslash matters: without it, C:\WC30 would match as well.
    EXPECT_NE(t.rowText(6).find("Root Directory Set At: C:\\ "), std::string::npos) << t.screenDump();

    t.sendKeys("e");
    ASSERT_EQ(t.waitForExit(kScreenWait), 0) << t.screenDump();
    EXPECT_EQ(cells(t, 12, 1, 5), "     ");
    expectFields(t, {{12, 6, "Thank you for using another fine product from Vorrisand Software!", 0x0C}});
    for (int row : {1, 6, 24}) EXPECT_EQ(t.rowText(row).find_first_not_of(' '), std::string::npos) << "row " << row;
    EXPECT_EQ(t.cursor().row, 15) << "the shell's prompt below row 14";
    EXPECT_EQ(t.cursor().column, 1);
    EXPECT_TRUE(t.ttyCookedWithEcho());
    EXPECT_TRUE(scratchFilesIn(drives.c()).empty()) << "the start directory's TEMP.@@@ is gone";
}

// Taking the terminal (the keypad in application mode, xterm's Alt as Esc, the scroll into the
// scrollback) and the first frame are one write: the terminal never has the one without the other.
// A pseudo-terminal hands a write of up to 2,048 B on in one read, and the credits screen in the C
// locale is far below that.
TEST(ProgramE2e, TheTerminalsModesAndTheFirstFrameArriveInOneRead) {
    Drives drives;
    SpawnOptions options;
    // Started without startProgram, because this test sets the locale, the terminal type and the
    // harness's decoding itself.
    options.argv = {programPath().string()};
    options.cwd = drives.root().string();
    options.env = {{"TALLOWCAP_DRIVES", drives.map()}, {"TERM", "xterm-256color"}, {"LANG", "C"}};
    options.latin1 = true;
    VtermHarness term(options);
    // Stops at the first read and does not settle: waiting for quiet would let later reads in and
    // spoil the count below.
    ASSERT_TRUE(term.waitFor([&] { return term.reads() > 0; }, kScreenWait)) << term.screenDump();
    EXPECT_EQ(term.reads(), 1u);
    // A result of 0 is a position: the sequence must be the very first output, not merely present.
    EXPECT_EQ(term.output().find("\x1b[?1h\x1b="), 0u) << "the keypad's application mode comes first";
    EXPECT_NE(term.rowText(24).find("Press any key to continue"), std::string::npos) << term.screenDump();
    // In the C locale the frame has single lines where the UTF-8 screen has double ones.
    EXPECT_EQ(cells(term, 5, 19, 41), "│          Tallowcap ver 5.00           │") << term.screenDump();
}

// The path field as the user sees it: its 35 cells and where the cursor stands.
std::string fieldText(const VtermHarness& term) {
    // Columns 23 to 57. Trailing blanks are dropped, so an empty field gives "" and a space typed
    // at the end cannot be told from an unused cell; the cursor column has to show that.
    std::string text = cells(term, 13, 23, 35);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(ProgramE2e, PathEditorTakesTheTerminalsEditingKeys) {
    Drives drives;
    fs::create_directory(drives.c() / "WC30");
    auto term = startProgram(drives, {});
    VtermHarness& t = *term;
    ASSERT_TRUE(t.waitForRowText(24, "Press any key to continue", kScreenWait)) << t.screenDump();
    t.sendKeys(" ");
    ASSERT_TRUE(t.waitForText("Please enter your option: [", kScreenWait)) << t.screenDump();
    t.sendKeys("r");
    ASSERT_TRUE(t.waitForText("Source drive to restore from: [", kScreenWait)) << t.screenDump();
    t.sendKeys("a");
    // Waits for the cursor as well as the text, since its position is checked next.
    ASSERT_TRUE(t.waitFor([&] { return fieldText(t) == "C:\\WC30" && t.cursor().visible; }, kScreenWait))
        << t.screenDump();
    settle(t);
    EXPECT_EQ(t.cursor().row, 13);
    EXPECT_EQ(t.cursor().column, 23) << "the cursor starts on the first character";
    EXPECT_TRUE(cellsHaveAttr(t, 13, 23, 35, 0x5F)) << "the field is bright white on magenta";

    // Each step starts from the field, cursor and insert mode the step before it left, so none can
    // be moved or dropped alone. Text and column are the state afterwards. The field starts in
    // column 23: after End, the seven characters of C:\WC30 put the cursor in 30, and once Del has
    // shortened the text to six, its end is 29.
    const struct {
        std::string keys;
        const char* text;
        int column;
        // More than a label: a description containing "nothing" makes the loop below expect a
        // bell, so rewording one can drop or add that check.
        const char* what;
    } steps[] = {
        {std::string(keys::End), "C:\\WC30", 30, "End: after the text"},
        {std::string(keys::Left), "C:\\WC30", 29, "Left"},
        {std::string(keys::Del), "C:\\WC3", 29, "Del removes the character under the cursor"},
        {std::string(keys::Del), "C:\\WC3", 29, "Del after the text changes nothing"},
        {std::string(keys::Home), "C:\\WC3", 23, "Home"},
        {std::string(keys::Left), "C:\\WC3", 23, "Left on the first cell changes nothing"},
        {std::string(keys::Del), ":\\WC3", 23, "Del on the first cell"},
        {"D", "D\\WC3", 24, "overwrite"},
        {std::string(keys::Ins) + ":", "D:\\WC3", 25, "Ins, then a character is inserted"},
        {std::string(keys::Right) + std::string(keys::Right), "D:\\WC3", 27, "Right twice"},
        {std::string(keys::Backspace), "D:\\C3", 26, "Backspace removes the character before the cursor"},
        {std::string(keys::F1) + std::string(keys::Up) + std::string(keys::Down) + std::string(keys::PgUp), "D:\\C3",
         26, "F1 and the other extended keys change nothing"},
        {std::string(keys::Ins) + "x", "D:\\x3", 27, "Ins again: overwrite, typed case kept"},
        {std::string(keys::End) + "/end", "D:\\x3/end", 32, "typing after End appends"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the keys are sent, so a bell that sounds at once still counts.
        const int bellsBefore = t.bells();
        t.sendKeys(step.keys);
        EXPECT_TRUE(
            t.waitFor([&] { return fieldText(t) == step.text && t.cursor().column == step.column; }, kScreenWait))
            << "field \"" << fieldText(t) << "\", cursor at column " << t.cursor().column << "\n"
            << t.screenDump();
        // Insert mode lasts from this step to the one that sends Ins and "x"; the cursor's shape
        // is checked at both switches.
        if (step.keys == std::string(keys::Ins) + ":") {
            EXPECT_EQ(t.cursor().shape, CursorInfo::Shape::Block) << "insert mode shows a block cursor";
        } else if (step.keys == std::string(keys::Ins) + "x") {
            EXPECT_NE(t.cursor().shape, CursorInfo::Shape::Block) << "overwrite mode shows a line cursor";
        } else if (std::string_view(step.what).find("nothing") != std::string_view::npos) {
            // A refused key leaves text and cursor as they were, so the wait above succeeds at
            // once, perhaps before the key is handled. The bell is the sign that the program has
            // taken it.
            EXPECT_TRUE(t.waitFor([&] { return t.bells() > bellsBefore; }, kScreenWait)) << "a rejected key sounds";
        }
        EXPECT_EQ(t.cursor().row, 13);
    }
    // Checks all 35 cells again after the editing, including those the text does not reach.
    EXPECT_TRUE(cellsHaveAttr(t, 13, 23, 35, 0x5F)) << t.screenDump();

    // Esc leaves for the main menu, which shows the restore default as the root directory.
    t.sendKeys(keys::Esc);
    ASSERT_TRUE(t.waitForText("Root Directory Set At: C:\\WC30", kScreenWait)) << t.screenDump();
    // Upper case here, lower case in the credits test: the menu takes both.
    t.sendKeys("E");
    EXPECT_EQ(t.waitForExit(kScreenWait), 0) << t.screenDump();
}

}  // namespace
