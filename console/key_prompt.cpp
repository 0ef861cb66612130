#include "console/key_prompt.h"

#include <cstdint>
#include <span>
#include <string>

#include "console/colours.h"
#include "console/console.h"
#include "console/key_bindings.h"
#include "console/pc_keys.h"
#include "platform/dos_text.h"

namespace console {
namespace {

// What the prompt does with a key once it is upper-cased.
enum class PromptAction {
    Swallow,      // back to the answer cell, nothing shown
    BlankCursor,  // blank the cell under the cursor, then back to the answer cell
    EchoAndPoll,  // echo through printText and poll on from wherever the echo left the cursor
    Judge,        // a character from 32 up: echo it, then take it or wipe it out
};

// What each key does at the prompt, once it is upper-cased; any other key without a character, and
// any other control character, is echoed as printText makes it.
constexpr KeyBinding<PromptAction> kPromptKeys[] = {
    {Keys::scans(Scan::F1, Scan::F10), PromptAction::Swallow},
    // Home Up PgUp, keypad minus, Left, keypad 5, Right, keypad plus, End Down PgDn Ins
    {Keys::scans(Scan::Home, Scan::Ins), PromptAction::Swallow},
    {Keys::scan(Scan::Del), PromptAction::BlankCursor},
    {Keys::scans(Scan::F11, Scan::F12), PromptAction::Swallow},
    {Keys::scan(Scan::NoPcKey), PromptAction::Swallow},  // a terminal's key the PC lacks: ignored
    {Keys::character(key::kEnter), PromptAction::Swallow},
    {Keys::character(key::kTab), PromptAction::Swallow},
    {Keys::character(key::kCtrlC), PromptAction::Swallow},
    {Keys::character(key::kEsc), PromptAction::Swallow},
    {Keys::character(key::kBackspace), PromptAction::BlankCursor},
    {Keys::characters(32, 255), PromptAction::Judge},
};

void arm(int row, int column) {
    locate(row, column, 0);
    setColor(Colour::LightGreen, Colour::Black);
}

// printLine(" ") writes a space on black and drops the cursor to the next row; arm() brings it back.
void blankAt(int row, int column) {
    locate(row, column);
    printLine(" ");
}

}  // namespace

char promptKey(int row, int column, std::string_view accepted) {
    for (;;) {
        arm(row, column);
        bool armed = true;
        while (armed) {
            // Both characters of an extended key are upper-cased, so Alt+F1 (scan 104) arrives as Up (72).
            const std::string key = dos::upperAscii(waitKey());
            switch (actionFor<PromptAction>(key, kPromptKeys, PromptAction::EchoAndPoll)) {
                case PromptAction::Swallow:
                    armed = false;
                    break;
                case PromptAction::BlankCursor:
                    // The cursor's own column: after an odd echo that is right of the echoed glyphs.
                    blankAt(row, cursorColumn());
                    armed = false;
                    break;
                case PromptAction::EchoAndPoll:
                    // Unusual keys beep, move the cursor or show their glyphs exactly as printText makes
                    // them; the prompt keeps that and polls on from the new cursor position.
                    printText(key);
                    break;
                case PromptAction::Judge:
                    printText(key);
                    if (accepted.find(key[0]) != std::string_view::npos) return key[0];
                    locate(row, column, 0);
                    printLine(" ");
                    armed = false;
                    break;
            }
        }
    }
}

}  // namespace console
