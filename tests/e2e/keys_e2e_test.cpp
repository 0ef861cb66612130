// Keys as terminals and links really deliver them: sequences split by a slow link, Alt with the
// characters that begin sequences, characters the PC keyboard cannot type, and a key held down
// while each of its repeats is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

class Keys : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(drives.c() / "WC30");
        term = startProgram(drives, {});
        ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Press any key to continue"));
        term->sendKeys(" ");
        ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Please enter your option: ["));
        term->waitForQuiet(100ms, kScreenWait);
    }

    // The path editor with "C:\" in its field and the cursor after it, in column 26.
    void openEditorAtTheEnd() {
        term->sendKeys("p");
        ASSERT_TRUE(term->waitFor([&] { return pathField(*term) == "C:\\" && term->cursor().visible; }, kScreenWait))
            << term->screenDump();
        term->sendKeys(keys::End);
        ASSERT_TRUE(term->waitFor([&] { return term->cursor().column == 26; }, kScreenWait)) << term->screenDump();
    }

    // Waits until the bells of `refusals` more refused keys have rung (three tones each) and the
    // editor has gone quiet.
    void expectRefusals(int before, int refusals) {
        EXPECT_TRUE(term->waitFor([&] { return term->bells() >= before + 3 * refusals; }, kScreenWait))
            << term->bells() - before << " bells\n"
            << term->screenDump();
        term->waitForQuiet(300ms, kScreenWait);
        EXPECT_EQ(term->bells(), before + 3 * refusals) << term->screenDump();
    }

    Drives drives;
    std::unique_ptr<VtermHarness> term;
};

// A slow link delivers a sequence in pieces far apart: no byte of it is ever typed into the field.
TEST_F(Keys, ASequenceSplitByASlowLinkIsStillOneKey) {
    ASSERT_NO_FATAL_FAILURE(openEditorAtTheEnd());
    const struct {
        const char* what;
        std::string head, tail;
        int refusals;  // the editor's answer: Ctrl+Left is refused, Left moves the cursor
        int column;
    } cases[] = {
        {"Ctrl+Left, ESC [1; then 5D", "\x1b[1;", "5D", 1, 26},
        {"Left, ESC O then D", "\x1bO", "D", 0, 25},
        {"Right, ESC [ then C", "\x1b[", "C", 0, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int bells = term->bells();
        term->sendKeys(c.head);
        std::this_thread::sleep_for(500ms);  // ten times the wait for a lone Esc
        term->sendKeys(c.tail);
        expectRefusals(bells, c.refusals);
        EXPECT_EQ(pathField(*term), "C:\\") << term->screenDump();
        EXPECT_EQ(term->cursor().column, c.column) << term->screenDump();
    }
}

// Characters that code page 437 lacks sound the editor's error tones like every refused key, and
// change nothing; at a key prompt they are ignored.
TEST_F(Keys, CharactersOutsideCodePage437AreRefusedWithTheTones) {
    const int atMenu = term->bells();
    term->sendKeys("\xe2\x82\xac");  // €
    term->waitForQuiet(300ms, kScreenWait);
    EXPECT_EQ(term->bells(), atMenu);
    EXPECT_NE(term->screenText().find("Please enter your option: [ ]"), std::string::npos) << term->screenDump();

    ASSERT_NO_FATAL_FAILURE(openEditorAtTheEnd());
    const int bells = term->bells();
    term->sendKeys("\xe2\x82\xac");  // €
    term->sendKeys("\xc3\xb8");      // ø, as a stock xterm sends Alt+x
    expectRefusals(bells, 2);
    EXPECT_EQ(pathField(*term), "C:\\") << term->screenDump();
    term->sendKeys("w");
    EXPECT_TRUE(term->waitFor([&] { return pathField(*term) == "C:\\w"; }, kScreenWait)) << term->screenDump();
}

// Alt+[ and Alt+Shift+O send ESC [ and ESC O, the beginnings of sequences, and then nothing: once
// the link has had its time they are the PC's Alt codes, which the main menu's prompt echoes as a
// NUL and the scan code's glyph (26, the right arrow; 24, the up arrow).
TEST_F(Keys, AltWithTheCharactersThatBeginSequencesGivesThePcsCodes) {
    term->sendKeys("\x1b[");
    ASSERT_TRUE(term->waitForCell(23, 53, U'→', std::nullopt, kScreenWait)) << term->screenDump();
    EXPECT_EQ(term->glyph(23, 52), U' ');
    term->sendKeys("\x1bO");
    ASSERT_TRUE(term->waitForCell(23, 55, U'↑', std::nullopt, kScreenWait)) << term->screenDump();
    EXPECT_EQ(term->glyph(23, 54), U' ');
    term->sendKeys("c");  // still the menu's prompt: C is taken in the next column
    EXPECT_TRUE(term->waitForText("Target drive to backup to", kScreenWait)) << term->screenDump();
}

// A key held down at the end of the field: each repeat is refused with 220 ms of tones. As on the
// PC, at most 15 keys wait; the rest are dropped, so a key typed after the burst shows once at
// most 15 of the repeats have been refused, not after all of them.
TEST_F(Keys, AHeldKeyFillsTheKeyboardBufferAndNoMore) {
    ASSERT_NO_FATAL_FAILURE(openEditorAtTheEnd());
    const int bells = term->bells();
    std::string burst;
    for (int i = 0; i < 60; ++i) burst += keys::Right;  // two seconds of a held key
    term->sendKeys(burst);
    ASSERT_TRUE(term->waitFor([&] { return term->bells() > bells; }, kScreenWait)) << term->screenDump();
    term->sendKeys("Z");
    ASSERT_TRUE(term->waitFor([&] { return pathField(*term) == "C:\\Z"; }, kScreenWait)) << term->screenDump();
    const int refused = (term->bells() - bells) / 3;
    EXPECT_LE(refused, 16) << "the Z waited behind the whole burst";
    EXPECT_GE(refused, 14);
    term->waitForQuiet(500ms, kScreenWait);
    EXPECT_EQ((term->bells() - bells) / 3, refused) << "nothing was left waiting behind the Z";
}

}  // namespace
