#include "console/key_prompt.h"

#include <cstdint>
#include <string>

#include "console/colours.h"
#include "console/console.h"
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

struct ScanRange {
    std::uint8_t first;
    std::uint8_t last;
    PromptAction action;
};

// Keys without a character, by scan code. Any scan code not listed is echoed as two glyphs.
constexpr ScanRange kExtendedKeys[] = {
    {Scan::F1, Scan::F10, PromptAction::Swallow},
    // Home Up PgUp, keypad minus, Left, keypad 5, Right, keypad plus, End Down PgDn Ins
    {Scan::Home, Scan::Ins, PromptAction::Swallow},
                                          // plus, End Down PgDn Ins
    {Scan::Del, Scan::Del, PromptAction::BlankCursor},
    {Scan::F11, Scan::F12, PromptAction::Swallow},
    {Scan::NoPcKey, Scan::NoPcKey, PromptAction::Swallow},  // a terminal's key the PC lacks: ignored
};

struct CharacterKey {
    std::uint8_t code;
    PromptAction action;
};

constexpr CharacterKey kControlKeys[] = {
    {key::kEnter, PromptAction::Swallow},
    {key::kTab, PromptAction::Swallow},
    {key::kCtrlC, PromptAction::Swallow},
    {key::kEsc, PromptAction::Swallow},
    {key::kBackspace, PromptAction::BlankCursor},
};

PromptAction classify(const std::string& key) {
    if (key.empty()) return PromptAction::EchoAndPoll;  // nothing typed: the echo writes nothing
    const auto first = static_cast<std::uint8_t>(key[0]);
    if (key.size() == 2 && first == 0) {
        const auto scan = static_cast<std::uint8_t>(key[1]);
        for (const ScanRange& range : kExtendedKeys)
            if (scan >= range.first && scan <= range.last) return range.action;
        return PromptAction::EchoAndPoll;
    }
    for (const CharacterKey& control : kControlKeys)
        if (first == control.code) return control.action;
    return first < 32 ? PromptAction::EchoAndPoll : PromptAction::Judge;
}

void arm(int row, int column) {
    locate(row, column, 0);
    setColor(LightGreen, Black);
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
            switch (classify(key)) {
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
