// Keys as terminals and links really deliver them: sequences split by a slow link, Alt with the
// characters that begin sequences, characters the PC keyboard cannot type, a key held down
// while each of its repeats is refused, and pastes.
#include <gtest/gtest.h>

#include <chrono>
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

    // The path editor with "C:\" in its field and the cursor on its first character.
    void openEditor() {
        term->sendKeys("p");
        ASSERT_TRUE(term->waitFor([&] { return pathField(*term) == "C:\\" && term->cursor().visible; }, kScreenWait))
            << term->screenDump();
        term->waitForQuiet(100ms, kScreenWait);
    }

    // The same with the cursor after the text, in column 26.
    void openEditorAtTheEnd() {
        ASSERT_NO_FATAL_FAILURE(openEditor());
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

// Sends a key's bytes 100 ms apart, to the microsecond: a sleep that overslept would make the
// gap longer than it says.
void sendAHundredMillisecondsApart(VtermHarness& term, std::string_view bytes) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point sent = Clock::now();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            const Clock::time_point due = sent + 100ms;
            std::this_thread::sleep_until(due - 2ms);
            while (Clock::now() < due) {}
        }
        sent = Clock::now();
        term.sendKeys(bytes.substr(i, 1));
    }
}

// The bytes of a key over a slow link, each 100 ms after the one before: still one key. At the
// menu F1 and Right are ignored (instead of an Esc, a refused O, and a P that opens the editor);
// in the editor Right moves the cursor (instead of an Esc that leaves the editor and a C that
// starts a backup). The program waits exactly as long as the gap here, so a byte that a busy
// machine hands over a millisecond late splits the key: each case has three tries, a program of
// its own for each, and holds when one of them does. A shorter wait fails all three.
TEST(SlowLink, TheBytesOfAKeyAHundredMillisecondsApartAreStillOneKey) {
    const struct {
        const char* what;
        bool inEditor;
        std::string_view bytes;
    } cases[] = {
        {"F1 at the menu", false, keys::F1},
        {"Right (normal mode) at the menu", false, "\x1b[C"},
        {"Right in the editor", true, keys::Right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string failure;
        for (int attempt = 0; attempt < 3; ++attempt) {
            Drives drives;
            auto term = startProgram(drives, {});
            ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Press any key to continue"));
            term->sendKeys(c.inEditor ? " p" : " ");
            ASSERT_TRUE(term->waitFor(
                [&] {
                    return c.inEditor ? pathField(*term) == "C:\\" && term->cursor().visible
                                      : term->screenText().find("Please enter your option: [ ]") != std::string::npos;
                },
                kScreenWait))
                << term->screenDump();
            term->waitForQuiet(100ms, kScreenWait);
            sendAHundredMillisecondsApart(*term, c.bytes);
            term->sendKeys(c.inEditor ? "x" : "");  // typed where the cursor then stands
            term->waitForQuiet(300ms, kScreenWait);
            // The field with the x typed where Right put the cursor; the menu still waiting.
            const bool held = c.inEditor ? pathField(*term) == "Cx\\"
                                         : term->rowText(23).find("Please enter your option: [ ]") != std::string::npos;
            if (held) {
                failure.clear();
                break;
            }
            failure += "try " + std::to_string(attempt + 1) + ": row 13 \"" + term->rowText(13) + "\", row 23 \"" +
                       term->rowText(23) + "\"\n";
        }
        EXPECT_EQ(failure, "");
    }
}

// A path pasted into the editor, Enter included, in one write: every character goes in, and the
// Enter takes the path, as typing does. The same with the terminal's bracketed paste.
TEST_F(Keys, APastedPathAndEnterGoInWhole) {
    fs::create_directories(drives.c() / "WC30" / "MSGS" / "AREA1");
    EXPECT_NE(term->output().find("\x1b[?2004h"), std::string::npos) << "xterm's bracketed paste is switched on";
    for (const bool bracketed : {false, true}) {
        SCOPED_TRACE(bracketed ? "bracketed" : "plain");
        ASSERT_NO_FATAL_FAILURE(openEditor());
        const std::string path = "C:\\WC30\\MSGS\\AREA1\r";
        term->sendKeys(bracketed ? "\x1b[200~" + path + "\x1b[201~" : path);
        EXPECT_TRUE(term->waitForText("Root Directory Set At: C:\\WC30\\MSGS\\AREA1", kScreenWait))
            << term->screenDump();
        term->waitForQuiet(100ms, kScreenWait);
        EXPECT_EQ(term->bells(), 0);
    }
}

// A paste longer than the field: 35 characters fill it, each one more is refused with the error
// tones, and the Enter behind them still takes the path.
TEST_F(Keys, APasteLongerThanTheFieldFillsItAndRefusesTheRest) {
    const std::string fits = "C:\\" + std::string(32, 'D');
    fs::create_directories(drives.c() / std::string(32, 'D'));
    for (const bool bracketed : {false, true}) {
        SCOPED_TRACE(bracketed ? "bracketed" : "plain");
        ASSERT_NO_FATAL_FAILURE(openEditor());
        const int bells = term->bells();
        const std::string paste = fits + "12345";
        term->sendKeys(bracketed ? "\x1b[200~" + paste + "\x1b[201~" : paste);
        ASSERT_TRUE(term->waitFor([&] { return term->bells() == bells + 3 * 5; }, kScreenWait))
            << term->bells() - bells << " bells\n"
            << term->screenDump();
        EXPECT_EQ(pathField(*term), fits) << term->screenDump();
        EXPECT_EQ(term->cursor().column, 58);
        term->sendKeys(bracketed ? "\x1b[200~\r\x1b[201~" : "\r");
        EXPECT_TRUE(term->waitForText("Root Directory Set At: " + fits, kScreenWait)) << term->screenDump();
        term->waitForQuiet(300ms, kScreenWait);
        EXPECT_EQ(term->bells(), bells + 3 * 5);
    }
}

// A paste longer than the field with its own Enter: the field keeps the 35 characters that fit,
// each of the seven behind them is refused, and so is the Enter, which would take the path's
// parent folder; the editor stays open. With and without the terminal's bracketed paste.
TEST_F(Keys, AnEnterPastedBehindWhatDidNotFitLeavesTheEditorOpen) {
    fs::create_directories(drives.c() / "WC30" / "MSGS" / "AREA0001" / "ARCHIVE20251" / "JANUARY");
    const std::string path = "C:\\WC30\\MSGS\\AREA0001\\ARCHIVE20251\\JANUARY\r";
    for (const bool bracketed : {false, true}) {
        SCOPED_TRACE(bracketed ? "bracketed" : "plain");
        ASSERT_NO_FATAL_FAILURE(openEditor());
        const int bells = term->bells();
        term->sendKeys(bracketed ? "\x1b[200~" + path + "\x1b[201~" : path);
        expectRefusals(bells, 8);
        EXPECT_EQ(pathField(*term), "C:\\WC30\\MSGS\\AREA0001\\ARCHIVE20251\\") << term->screenDump();
        EXPECT_EQ(term->cursor().column, 58);
        EXPECT_TRUE(term->cursor().visible);
        EXPECT_NE(term->screenText().find("Enter the FULL"), std::string::npos) << term->screenDump();
        EXPECT_EQ(term->screenText().find("Root Directory Set At"), std::string::npos) << term->screenDump();
        term->sendKeys(keys::Esc);
        ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Please enter your option: ["));
        term->waitForQuiet(100ms, kScreenWait);
    }
}

// A paste is no answer to a key prompt: a choice must be typed.
TEST_F(Keys, APasteAnswersNoKeyPrompt) {
    term->sendKeys("\x1b[200~c\x1b[201~");
    term->waitForQuiet(300ms, kScreenWait);
    EXPECT_NE(term->screenText().find("Please enter your option: [ ]"), std::string::npos) << term->screenDump();
    term->sendKeys("c");
    ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Target drive to backup to"));
    term->sendKeys("ad");
    ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Ok to continue? ["));
    term->sendKeys("\x1b[200~y\x1b[201~");
    term->waitForQuiet(300ms, kScreenWait);
    EXPECT_NE(term->screenText().find("Ok to continue? [ ]"), std::string::npos) << term->screenDump();
    term->sendKeys("n");
    EXPECT_TRUE(term->waitForText("Please enter your option: [ ]", kScreenWait)) << term->screenDump();
    EXPECT_TRUE(archiverCalls(drives).empty());
}

// A key held down at the end of the field, its repeats bunched together by the link: sixty Rights
// arrive at once, while the editor waits, so all of them are taken. The first is refused, and
// while its tones play the editor takes no keys: as on the PC, 15 wait and the rest are dropped
// with one overflow beep. A key typed then shows once those 15 have been refused.
TEST_F(Keys, AHeldKeyFillsTheKeyboardBufferAndNoMore) {
    ASSERT_NO_FATAL_FAILURE(openEditorAtTheEnd());
    const int bells = term->bells();
    std::string burst;
    for (int i = 0; i < 60; ++i) burst += keys::Right;
    term->sendKeys(burst);
    // The overflow beep, the first refusal's three tones, and the second refusal's first.
    ASSERT_TRUE(term->waitFor([&] { return term->bells() >= bells + 5; }, kScreenWait)) << term->screenDump();
    term->sendKeys("Z");
    ASSERT_TRUE(term->waitFor([&] { return pathField(*term) == "C:\\Z"; }, kScreenWait)) << term->screenDump();
    term->waitForQuiet(500ms, kScreenWait);
    EXPECT_EQ(term->bells() - bells, 1 + 3 * 16) << "one overflow beep and sixteen refusals, none after the Z";
}

}  // namespace
