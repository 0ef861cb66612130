// The key decoder as a table: the bytes a terminal sends in, the PC keys out. Rows name the
// terminal that sends them (xterm, tmux/screen, the Linux console, rxvt) and the sequence family.
#include "console/pc_keys.h"
#include "console/terminal_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"

namespace console::terminal {
namespace {

const std::string kNoPcKey = extendedKey(Scan::NoPcKey);

// A readable, unique test name from a case's description.
std::string testName(const char* name, std::size_t index) {
    std::string out;
    for (const char* c = name; *c; ++c) out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out + "_" + std::to_string(index);
}

std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    return out.empty() ? "(none)" : out;
}

std::vector<std::string> hexAll(const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const auto& key : keys) out.push_back(hex(key));
    return out;
}

// Everything the decoder makes of the bytes once no more come.
std::vector<std::string> decode(std::string_view bytes) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    decoder.flush();
    std::vector<std::string> keys;
    while (decoder.hasKey()) keys.push_back(decoder.takeKey());
    return keys;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Decoder : public testing::TestWithParam<KeyCase> {};

TEST_P(Decoder, TurnsTheBytesIntoPcKeys) {
    EXPECT_EQ(hexAll(decode(GetParam().bytes)), hexAll(GetParam().expected)) << GetParam().name;
}

const auto kName = [](const testing::TestParamInfo<KeyCase>& info) { return testName(info.param.name, info.index); };

INSTANTIATE_TEST_SUITE_P(
    Characters, Decoder,
    testing::Values(
        KeyCase{"Enter", "\r", {"\r"}}, KeyCase{"Tab", "\t", {"\t"}}, KeyCase{"Ctrl+C", "\x03", {"\x03"}},
        KeyCase{"DEL as Backspace", "\x7f", {"\b"}}, KeyCase{"Ctrl+H", "\b", {"\b"}},
        KeyCase{"Ctrl+Z is a key", "\x1a", {"\x1a"}},
        KeyCase{"lower-case letter", "y", {"y"}}, KeyCase{"digit", "7", {"7"}},
        KeyCase{"e acute in UTF-8", "\xc3\xa9", {"\x82"}}, KeyCase{"pound sign", "\xc2\xa3", {"\x9C"}},
        KeyCase{"sharp s", "\xc3\x9f", {"\xE1"}}, KeyCase{"light shade", "\xe2\x96\x91", {"\xB0"}},
        KeyCase{"euro sign, not in code page 437", "\xe2\x82\xac", {}},
        KeyCase{"typed smiley is not a control code", "\xe2\x98\xba", {}},
        KeyCase{"Ctrl+Space", std::string(1, '\0'), {extendedKey(Scan::CtrlSpace)}},
        KeyCase{"typed ahead: several keys in one read", "ab\r", {"a", "b", "\r"}}),
    kName);

INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, Decoder,
    testing::Values(
        KeyCase{"xterm F1 (SS3)", "\x1bOP", {extendedKey(Scan::F1)}}, KeyCase{"xterm F4 (SS3)", "\x1bOS", {extendedKey(Scan::F1 + 3)}},
        KeyCase{"xterm F5", "\x1b[15~", {extendedKey(Scan::F1 + 4)}}, KeyCase{"xterm F10", "\x1b[21~", {extendedKey(Scan::F10)}},
        KeyCase{"xterm F11", "\x1b[23~", {extendedKey(Scan::F11)}}, KeyCase{"xterm F12", "\x1b[24~", {extendedKey(Scan::F12)}},
        KeyCase{"xterm Shift+F1", "\x1b[1;2P", {extendedKey(84)}}, KeyCase{"xterm Shift+F12", "\x1b[24;2~", {extendedKey(136)}},
        KeyCase{"xterm Ctrl+F1", "\x1b[1;5P", {extendedKey(94)}}, KeyCase{"xterm Ctrl+F10", "\x1b[21;5~", {extendedKey(103)}},
        KeyCase{"xterm Ctrl+F11", "\x1b[23;5~", {extendedKey(137)}}, KeyCase{"xterm Alt+F1", "\x1b[1;3P", {extendedKey(Scan::AltF1)}},
        KeyCase{"xterm Alt+F12", "\x1b[24;3~", {extendedKey(140)}},
        KeyCase{"xterm Ctrl+Shift+F1 has no PC code", "\x1b[1;6P", {kNoPcKey}},
        KeyCase{"xterm Ctrl+Alt+F1 has no PC code", "\x1b[1;7P", {kNoPcKey}},
        KeyCase{"konsole Shift+F1 (SS3 with modifier)", "\x1bO2P", {extendedKey(84)}},
        KeyCase{"tmux/screen F1", "\x1bOP", {extendedKey(Scan::F1)}}, KeyCase{"tmux/screen F5", "\x1b[15~", {extendedKey(Scan::F1 + 4)}},
        KeyCase{"Linux console F1", "\x1b[[A", {extendedKey(Scan::F1)}}, KeyCase{"Linux console F5", "\x1b[[E", {extendedKey(Scan::F1 + 4)}},
        KeyCase{"Linux console F6", "\x1b[17~", {extendedKey(Scan::F1 + 5)}},
        KeyCase{"rxvt F1", "\x1b[11~", {extendedKey(Scan::F1)}}, KeyCase{"rxvt F4", "\x1b[14~", {extendedKey(Scan::F1 + 3)}},
        KeyCase{"rxvt Shift+F11", "\x1b[23$", {extendedKey(135)}}, KeyCase{"rxvt Ctrl+F1", "\x1b[11^", {extendedKey(94)}},
        KeyCase{"rxvt Ctrl+Shift+F1 has no PC code", "\x1b[11@", {kNoPcKey}}),
    kName);

INSTANTIATE_TEST_SUITE_P(
    GreyKeys, Decoder,
    testing::Values(
        KeyCase{"xterm Up, application mode", "\x1bOA", {extendedKey(Scan::Up)}},
        KeyCase{"xterm Up, normal mode", "\x1b[A", {extendedKey(Scan::Up)}},
        KeyCase{"xterm Down", "\x1bOB", {extendedKey(Scan::Down)}}, KeyCase{"xterm Right", "\x1bOC", {extendedKey(Scan::Right)}},
        KeyCase{"xterm Left", "\x1bOD", {extendedKey(Scan::Left)}}, KeyCase{"xterm Home", "\x1bOH", {extendedKey(Scan::Home)}},
        KeyCase{"xterm End", "\x1b[F", {extendedKey(Scan::End)}}, KeyCase{"xterm Ins", "\x1b[2~", {extendedKey(Scan::Ins)}},
        KeyCase{"xterm Del", "\x1b[3~", {extendedKey(Scan::Del)}}, KeyCase{"xterm PgUp", "\x1b[5~", {extendedKey(Scan::PgUp)}},
        KeyCase{"xterm PgDn", "\x1b[6~", {extendedKey(Scan::PgDn)}},
        KeyCase{"xterm keypad 5, Num Lock off (Begin)", "\x1bOE", {extendedKey(Scan::Keypad5)}},
        KeyCase{"xterm Shift+Up is Up", "\x1b[1;2A", {extendedKey(Scan::Up)}},
        KeyCase{"xterm Ctrl+Left", "\x1b[1;5D", {extendedKey(Scan::CtrlLeft)}}, KeyCase{"xterm Ctrl+Right", "\x1b[1;5C", {extendedKey(116)}},
        KeyCase{"xterm Ctrl+End", "\x1b[1;5F", {extendedKey(117)}}, KeyCase{"xterm Ctrl+PgDn", "\x1b[6;5~", {extendedKey(118)}},
        KeyCase{"xterm Ctrl+Home", "\x1b[1;5H", {extendedKey(119)}}, KeyCase{"xterm Ctrl+PgUp", "\x1b[5;5~", {extendedKey(132)}},
        KeyCase{"xterm Ctrl+Up", "\x1b[1;5A", {extendedKey(141)}}, KeyCase{"xterm Ctrl+Down", "\x1b[1;5B", {extendedKey(145)}},
        KeyCase{"xterm Ctrl+Ins", "\x1b[2;5~", {extendedKey(146)}}, KeyCase{"xterm Ctrl+Del", "\x1b[3;5~", {extendedKey(147)}},
        KeyCase{"xterm Alt+Home", "\x1b[1;3H", {extendedKey(151)}}, KeyCase{"xterm Alt+Up", "\x1b[1;3A", {extendedKey(152)}},
        KeyCase{"xterm Alt+PgUp", "\x1b[5;3~", {extendedKey(153)}}, KeyCase{"xterm Alt+Left", "\x1b[1;3D", {extendedKey(155)}},
        KeyCase{"xterm Alt+Right", "\x1b[1;3C", {extendedKey(157)}}, KeyCase{"xterm Alt+End", "\x1b[1;3F", {extendedKey(159)}},
        KeyCase{"xterm Alt+Down", "\x1b[1;3B", {extendedKey(160)}}, KeyCase{"xterm Alt+PgDn", "\x1b[6;3~", {extendedKey(161)}},
        KeyCase{"xterm Alt+Ins", "\x1b[2;3~", {extendedKey(162)}}, KeyCase{"xterm Alt+Del", "\x1b[3;3~", {extendedKey(163)}},
        KeyCase{"xterm Shift+Tab", "\x1b[Z", {extendedKey(Scan::ShiftTab)}},
        KeyCase{"tmux/screen Home", "\x1b[1~", {extendedKey(Scan::Home)}}, KeyCase{"tmux/screen End", "\x1b[4~", {extendedKey(Scan::End)}},
        KeyCase{"Linux console keypad 5", "\x1b[G", {extendedKey(Scan::Keypad5)}},
        KeyCase{"rxvt Home", "\x1b[7~", {extendedKey(Scan::Home)}}, KeyCase{"rxvt End", "\x1b[8~", {extendedKey(Scan::End)}},
        KeyCase{"rxvt Shift+Up is Up", "\x1b[a", {extendedKey(Scan::Up)}}, KeyCase{"rxvt Ctrl+Left", "\x1bOd", {extendedKey(Scan::CtrlLeft)}},
        KeyCase{"rxvt Ctrl+Home", "\x1b[7^", {extendedKey(119)}}, KeyCase{"rxvt Shift+Del is Del", "\x1b[3$", {extendedKey(Scan::Del)}},
        KeyCase{"rxvt Alt+Up (ESC before the sequence)", "\x1b\x1b[A", {extendedKey(152)}}),
    kName);

// The numeric keypad in application mode gives what the PC keypad gives with Num Lock on.
INSTANTIATE_TEST_SUITE_P(
    Keypad, Decoder,
    testing::Values(
        KeyCase{"keypad 0", "\x1bOp", {"0"}}, KeyCase{"keypad 1", "\x1bOq", {"1"}}, KeyCase{"keypad 2", "\x1bOr", {"2"}},
        KeyCase{"keypad 3", "\x1bOs", {"3"}}, KeyCase{"keypad 4", "\x1bOt", {"4"}}, KeyCase{"keypad 5", "\x1bOu", {"5"}},
        KeyCase{"keypad 6", "\x1bOv", {"6"}}, KeyCase{"keypad 7", "\x1bOw", {"7"}}, KeyCase{"keypad 8", "\x1bOx", {"8"}},
        KeyCase{"keypad 9", "\x1bOy", {"9"}}, KeyCase{"keypad point", "\x1bOn", {"."}},
        KeyCase{"keypad times", "\x1bOj", {"*"}}, KeyCase{"keypad plus", "\x1bOk", {"+"}},
        KeyCase{"keypad minus", "\x1bOm", {"-"}}, KeyCase{"keypad divide", "\x1bOo", {"/"}},
        KeyCase{"VT100 keypad comma", "\x1bOl", {","}}, KeyCase{"VT220 keypad equals", "\x1bOX", {"="}},
        KeyCase{"keypad Enter", "\x1bOM", {"\r"}}),
    kName);

INSTANTIATE_TEST_SUITE_P(
    AltAndEsc, Decoder,
    testing::Values(
        KeyCase{"Esc alone", "\x1b", {"\x1b"}},
        KeyCase{"Alt+Q", "\x1bq", {extendedKey(16)}}, KeyCase{"Alt+P upper-case", "\x1bP", {extendedKey(25)}},
        KeyCase{"Alt+A", "\x1b" "a", {extendedKey(30)}}, KeyCase{"Alt+L", "\x1bl", {extendedKey(38)}},
        KeyCase{"Alt+Z", "\x1bz", {extendedKey(44)}}, KeyCase{"Alt+M", "\x1bm", {extendedKey(50)}},
        KeyCase{"Alt+1", "\x1b" "1", {extendedKey(120)}}, KeyCase{"Alt+0", "\x1b" "0", {extendedKey(129)}},
        KeyCase{"Alt+minus", "\x1b-", {extendedKey(130)}}, KeyCase{"Alt+point", "\x1b.", {extendedKey(52)}},
        KeyCase{"Alt+Backspace", "\x1b\x7f", {extendedKey(Scan::AltBackspace)}}, KeyCase{"Alt+Enter", "\x1b\r", {extendedKey(Scan::AltEnter)}},
        KeyCase{"Alt+Tab", "\x1b\t", {extendedKey(Scan::AltTab)}}, KeyCase{"Alt+Esc", "\x1b\x1b", {extendedKey(Scan::AltEsc)}},
        KeyCase{"Alt+exclamation mark has no PC code", "\x1b!", {kNoPcKey}},
        KeyCase{"Ctrl+Alt+Q has no PC code", "\x1b\x11", {kNoPcKey}},
        KeyCase{"Alt+Space is a space", "\x1b ", {" "}},
        KeyCase{"ESC ESC x: Alt+Esc, then x", "\x1b\x1b" "x", {extendedKey(Scan::AltEsc), "x"}},
        KeyCase{"letter after a resolved Alt is plain", "\x1bqq", {extendedKey(16), "q"}}),
    kName);

// Whatever the table does not know is consumed to its final byte and is one key without a PC
// meaning: none of its letters reaches a prompt.
INSTANTIATE_TEST_SUITE_P(
    Unknown, Decoder,
    testing::Values(
        KeyCase{"a focus report, never asked for", "\x1b[I", {kNoPcKey}},
        KeyCase{"unknown CSI with parameters and intermediates", "\x1b[1;2 q", {kNoPcKey}},
        KeyCase{"private parameters", "\x1b[?1;2c", {kNoPcKey}},
        KeyCase{"unknown tilde number", "\x1b[99~", {kNoPcKey}},
        KeyCase{"unknown SS3", "\x1bOz", {kNoPcKey}},
        KeyCase{"an unknown key and then a letter", "\x1b[1;7Px", {kNoPcKey, "x"}},
        KeyCase{"half a sequence when nothing more comes", "\x1b[1;", {kNoPcKey}},
        KeyCase{"a sequence broken off by a control character", "\x1b[1\r", {kNoPcKey, "\r"}}),
    kName);

TEST(KeyDecoder, WaitsForTheRestOfASequenceThatArrivesInPieces) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.hasKey());
    decoder.feed("[1;");
    EXPECT_FALSE(decoder.hasKey());
    decoder.feed("5D");
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(hex(decoder.takeKey()), hex(extendedKey(Scan::CtrlLeft)));
    decoder.feed("\xc3");  // half of é
    EXPECT_TRUE(decoder.pending());
    decoder.feed("\xa9");
    EXPECT_EQ(hex(decoder.takeKey()), hex("\x82"));
}

}  // namespace
}  // namespace console::terminal
