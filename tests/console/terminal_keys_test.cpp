// The key decoder as a table: the bytes a terminal sends in, the PC keys out. Rows name the
// terminal that sends them (xterm, tmux/screen, the Linux console, rxvt) and the sequence family.
#include "console/terminal_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace console::terminal {
namespace {

// A key without a character as the PC hands it over: NUL, then the scan code.
std::string pc(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// The extended key without a PC meaning: a key the terminal has and the PC keyboard lacks.
const std::string kNoPcKey = pc(255);

// A readable, unique test name from a case's description.
std::string testName(const char* name, std::size_t index) {
    // GoogleTest takes only letters, digits and underscores in a test name, so everything else
    // becomes an underscore. The index keeps names apart that this makes equal. The cast is needed
    // because isalnum is undefined for a negative char, which a byte above 127 can be.
    std::string out;
    for (const char* c = name; *c; ++c) out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out + "_" + std::to_string(index);
}

// Keys hold NULs and control codes, which would be unreadable or cut short in a failure message;
// pc(72) shows as "00 48 ". Going through unsigned char keeps a byte such as 0x82 at two digits
// where char is signed, so that two digits, a space and the final NUL fill the four places of
// part.
std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    return out.empty() ? "(none)" : out;
}

// Keeps one string for each key, so the comparison also sees where one key ends and the next
// begins: "a", "b" is not the same as "ab".
std::vector<std::string> hexAll(const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const auto& key : keys) out.push_back(hex(key));
    return out;
}

// Everything the decoder makes of the bytes once no more come.
std::vector<std::string> decode(std::string_view bytes) {
    // The flush has to come between the feed and the reading of the keys. A lone ESC or a half
    // sequence stays inside the decoder until it is told that nothing follows, and without the
    // flush such a case would yield no key at all.
    KeyDecoder decoder;
    decoder.feed(bytes);
    decoder.flush();
    std::vector<std::string> keys;
    while (decoder.hasKey()) keys.push_back(decoder.takeKey());
    return keys;
}

// One row of the tables: the bytes go in as a single feed, and expected has one string for each
// key that must come out, in order. A NUL among the bytes needs a std::string built with its
// length, since one made from a plain literal would stop at it.
struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Decoder : public testing::TestWithParam<KeyCase> {};

TEST_P(Decoder, TurnsTheBytesIntoPcKeys) {
    EXPECT_EQ(hexAll(decode(GetParam().bytes)), hexAll(GetParam().expected)) << GetParam().name;
}

// Shared by all the suites below. The index is the case's place within its own suite, so adding a
// row in the middle changes the test names of the rows after it.
const auto kName = [](const testing::TestParamInfo<KeyCase>& info) { return testName(info.param.name, info.index); };

// Characters leave as code page 437 bytes, whatever their length in UTF-8: the two bytes of e
// acute become the single 0x82. The smiley is in that code page too, but at position 1, where it
// would pass for Ctrl+A, so it is a key without a PC meaning. Ctrl+Space arrives as a NUL, which
// by itself would look like the start of an extended key, hence NUL and 3. DEL and Ctrl+H both end
// as a backspace.
INSTANTIATE_TEST_SUITE_P(
    Characters, Decoder,
    testing::Values(KeyCase{"Enter", "\r", {"\r"}}, KeyCase{"Tab", "\t", {"\t"}}, KeyCase{"Ctrl+C", "\x03", {"\x03"}},
                    KeyCase{"DEL as Backspace", "\x7f", {"\b"}}, KeyCase{"Ctrl+H", "\b", {"\b"}},
                    KeyCase{"Ctrl+Z is a key", "\x1a", {"\x1a"}}, KeyCase{"lower-case letter", "y", {"y"}},
                    KeyCase{"digit", "7", {"7"}}, KeyCase{"e acute in UTF-8", "\xc3\xa9", {"\x82"}},
                    KeyCase{"pound sign", "\xc2\xa3", {"\x9C"}}, KeyCase{"sharp s", "\xc3\x9f", {"\xE1"}},
                    KeyCase{"light shade", "\xe2\x96\x91", {"\xB0"}},
                    KeyCase{"euro sign, not in code page 437", "\xe2\x82\xac", {kNoPcKey}},
                    KeyCase{"o with stroke, not in code page 437", "\xc3\xb8", {kNoPcKey}},
                    KeyCase{"typed smiley is not a control code", "\xe2\x98\xba", {kNoPcKey}},
                    KeyCase{"Ctrl+Space", std::string(1, '\0'), {pc(3)}},
                    KeyCase{"typed ahead: several keys in one read", "ab\r", {"a", "b", "\r"}}),
    kName);

// The modifier in a sequence is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4: "1;5P" is 1 + 4, so
// Ctrl+F1, 94. Two modifiers at once, such as 6 or 7, have no PC code. F11 and F12 lie apart from
// F1 to F10, at 133 and up, so their codes do not follow from F10's. rxvt puts the modifier in the
// last byte instead: $ for Shift, ^ for Ctrl, @ for both. The Linux console's second [ must not
// count as a final byte, or the A after it would become a typed letter.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, Decoder,
    testing::Values(KeyCase{"xterm F1 (SS3)", "\x1bOP", {pc(59)}}, KeyCase{"xterm F4 (SS3)", "\x1bOS", {pc(62)}},
                    KeyCase{"xterm F5", "\x1b[15~", {pc(63)}}, KeyCase{"xterm F10", "\x1b[21~", {pc(68)}},
                    KeyCase{"xterm F11", "\x1b[23~", {pc(133)}}, KeyCase{"xterm F12", "\x1b[24~", {pc(134)}},
                    KeyCase{"xterm Shift+F1", "\x1b[1;2P", {pc(84)}},
                    KeyCase{"xterm Shift+F12", "\x1b[24;2~", {pc(136)}},
                    KeyCase{"xterm Ctrl+F1", "\x1b[1;5P", {pc(94)}}, KeyCase{"xterm Ctrl+F10", "\x1b[21;5~", {pc(103)}},
                    KeyCase{"xterm Ctrl+F11", "\x1b[23;5~", {pc(137)}}, KeyCase{"xterm Alt+F1", "\x1b[1;3P", {pc(104)}},
                    KeyCase{"xterm Alt+F12", "\x1b[24;3~", {pc(140)}},
                    KeyCase{"xterm Ctrl+Shift+F1 has no PC code", "\x1b[1;6P", {kNoPcKey}},
                    KeyCase{"xterm Ctrl+Alt+F1 has no PC code", "\x1b[1;7P", {kNoPcKey}},
                    KeyCase{"konsole Shift+F1 (SS3 with modifier)", "\x1bO2P", {pc(84)}},
                    KeyCase{"tmux/screen F1", "\x1bOP", {pc(59)}}, KeyCase{"tmux/screen F5", "\x1b[15~", {pc(63)}},
                    KeyCase{"Linux console F1", "\x1b[[A", {pc(59)}}, KeyCase{"Linux console F5", "\x1b[[E", {pc(63)}},
                    KeyCase{"Linux console F6", "\x1b[17~", {pc(64)}}, KeyCase{"rxvt F1", "\x1b[11~", {pc(59)}},
                    KeyCase{"rxvt F4", "\x1b[14~", {pc(62)}}, KeyCase{"rxvt Shift+F11", "\x1b[23$", {pc(135)}},
                    KeyCase{"rxvt Ctrl+F1", "\x1b[11^", {pc(94)}},
                    KeyCase{"rxvt Ctrl+Shift+F1 has no PC code", "\x1b[11@", {kNoPcKey}}),
    kName);

// Shift changes nothing on the cursor and editing keys, so "1;2A" is plain Up, 72, while Ctrl and
// Alt have codes of their own. Meta adds 8 to the modifier: 9 is 1 + 8 and 11 is 1 + 8 + 2, both
// simply Alt, but 13 is 1 + 8 + 4, Ctrl with Alt, and has no code. The same key may come in
// several forms: Home is a final H, or number 1 or 7 before a tilde. In rxvt a small final letter
// carries the modifier, Shift after ESC [ and Ctrl after ESC O.
INSTANTIATE_TEST_SUITE_P(
    GreyKeys, Decoder,
    testing::Values(
        KeyCase{"xterm Up, application mode", "\x1bOA", {pc(72)}}, KeyCase{"xterm Up, normal mode", "\x1b[A", {pc(72)}},
        KeyCase{"xterm Down", "\x1bOB", {pc(80)}}, KeyCase{"xterm Right", "\x1bOC", {pc(77)}},
        KeyCase{"xterm Left", "\x1bOD", {pc(75)}}, KeyCase{"xterm Home", "\x1bOH", {pc(71)}},
        KeyCase{"xterm End", "\x1b[F", {pc(79)}}, KeyCase{"xterm Ins", "\x1b[2~", {pc(82)}},
        KeyCase{"xterm Del", "\x1b[3~", {pc(83)}}, KeyCase{"xterm PgUp", "\x1b[5~", {pc(73)}},
        KeyCase{"xterm PgDn", "\x1b[6~", {pc(81)}}, KeyCase{"xterm keypad 5, Num Lock off (Begin)", "\x1bOE", {pc(76)}},
        KeyCase{"xterm Shift+Up is Up", "\x1b[1;2A", {pc(72)}}, KeyCase{"xterm Ctrl+Left", "\x1b[1;5D", {pc(115)}},
        KeyCase{"xterm Ctrl+Right", "\x1b[1;5C", {pc(116)}}, KeyCase{"xterm Ctrl+End", "\x1b[1;5F", {pc(117)}},
        KeyCase{"xterm Ctrl+PgDn", "\x1b[6;5~", {pc(118)}}, KeyCase{"xterm Ctrl+Home", "\x1b[1;5H", {pc(119)}},
        KeyCase{"xterm Ctrl+PgUp", "\x1b[5;5~", {pc(132)}}, KeyCase{"xterm Ctrl+Up", "\x1b[1;5A", {pc(141)}},
        KeyCase{"xterm Ctrl+Down", "\x1b[1;5B", {pc(145)}}, KeyCase{"xterm Ctrl+Ins", "\x1b[2;5~", {pc(146)}},
        KeyCase{"xterm Ctrl+Del", "\x1b[3;5~", {pc(147)}}, KeyCase{"xterm Alt+Home", "\x1b[1;3H", {pc(151)}},
        KeyCase{"xterm Alt+Up", "\x1b[1;3A", {pc(152)}}, KeyCase{"xterm Alt+PgUp", "\x1b[5;3~", {pc(153)}},
        KeyCase{"xterm Alt+Left", "\x1b[1;3D", {pc(155)}}, KeyCase{"xterm Alt+Right", "\x1b[1;3C", {pc(157)}},
        KeyCase{"xterm Alt+End", "\x1b[1;3F", {pc(159)}}, KeyCase{"xterm Alt+Down", "\x1b[1;3B", {pc(160)}},
        KeyCase{"xterm Alt+PgDn", "\x1b[6;3~", {pc(161)}}, KeyCase{"xterm Alt+Ins", "\x1b[2;3~", {pc(162)}},
        KeyCase{"xterm Alt+Del", "\x1b[3;3~", {pc(163)}}, KeyCase{"xterm Shift+Tab", "\x1b[Z", {pc(15)}},
        KeyCase{"tmux/screen Home", "\x1b[1~", {pc(71)}}, KeyCase{"tmux/screen End", "\x1b[4~", {pc(79)}},
        KeyCase{"Linux console keypad 5", "\x1b[G", {pc(76)}}, KeyCase{"rxvt Home", "\x1b[7~", {pc(71)}},
        KeyCase{"rxvt End", "\x1b[8~", {pc(79)}}, KeyCase{"rxvt Shift+Up is Up", "\x1b[a", {pc(72)}},
        KeyCase{"rxvt Ctrl+Left", "\x1bOd", {pc(115)}}, KeyCase{"rxvt Ctrl+Home", "\x1b[7^", {pc(119)}},
        KeyCase{"rxvt Shift+Del is Del", "\x1b[3$", {pc(83)}},
        KeyCase{"rxvt Alt+Up (ESC before the sequence)", "\x1b\x1b[A", {pc(152)}},
        // xterm's modifier 9 and up carry Meta, which the PC knows as Alt.
        KeyCase{"xterm Meta+Up is Alt+Up", "\x1b[1;9A", {pc(152)}},
        KeyCase{"xterm Meta+PgUp is Alt+PgUp", "\x1b[5;9~", {pc(153)}},
        KeyCase{"xterm Meta+Alt+Left is Alt+Left", "\x1b[1;11D", {pc(155)}},
        KeyCase{"xterm Meta+F1 is Alt+F1", "\x1b[1;9P", {pc(104)}},
        KeyCase{"xterm Meta+Ctrl+Home has no PC code", "\x1b[1;13H", {kNoPcKey}}),
    kName);

// The numeric keypad in application mode gives what the PC keypad gives with Num Lock on.
INSTANTIATE_TEST_SUITE_P(
    Keypad, Decoder,
    testing::Values(KeyCase{"keypad 0", "\x1bOp", {"0"}}, KeyCase{"keypad 1", "\x1bOq", {"1"}},
                    KeyCase{"keypad 2", "\x1bOr", {"2"}}, KeyCase{"keypad 3", "\x1bOs", {"3"}},
                    KeyCase{"keypad 4", "\x1bOt", {"4"}}, KeyCase{"keypad 5", "\x1bOu", {"5"}},
                    KeyCase{"keypad 6", "\x1bOv", {"6"}}, KeyCase{"keypad 7", "\x1bOw", {"7"}},
                    KeyCase{"keypad 8", "\x1bOx", {"8"}}, KeyCase{"keypad 9", "\x1bOy", {"9"}},
                    KeyCase{"keypad point", "\x1bOn", {"."}}, KeyCase{"keypad times", "\x1bOj", {"*"}},
                    KeyCase{"keypad plus", "\x1bOk", {"+"}}, KeyCase{"keypad minus", "\x1bOm", {"-"}},
                    KeyCase{"keypad divide", "\x1bOo", {"/"}}, KeyCase{"VT100 keypad comma", "\x1bOl", {","}},
                    KeyCase{"VT220 keypad equals", "\x1bOX", {"="}}, KeyCase{"keypad Enter", "\x1bOM", {"\r"}}),
    kName);

// Alt with a letter gives the scan code of the letter's key, so case does not matter. After ESC
// ESC the next byte decides: x leaves Alt+Esc and a letter, whereas [A makes the whole one Alt+Up,
// as in the grey keys. ESC P and ESC ] are Alt keys here, not the openers of a control string.
// Some literals are split because a hex escape takes in every hex digit after it: "\x1ba" would be
// one escape, too large for a char, while "\x1bq" ends by itself.
INSTANTIATE_TEST_SUITE_P(
    AltAndEsc, Decoder,
    testing::Values(
        KeyCase{"Esc alone", "\x1b", {"\x1b"}}, KeyCase{"Alt+Q", "\x1bq", {pc(16)}},
        KeyCase{"Alt+P upper-case", "\x1bP", {pc(25)}},
        KeyCase{"Alt+A",
                "\x1b"
                "a",
                {pc(30)}},
        KeyCase{"Alt+L", "\x1bl", {pc(38)}}, KeyCase{"Alt+Z", "\x1bz", {pc(44)}}, KeyCase{"Alt+M", "\x1bm", {pc(50)}},
        KeyCase{"Alt+1",
                "\x1b"
                "1",
                {pc(120)}},
        KeyCase{"Alt+0",
                "\x1b"
                "0",
                {pc(129)}},
        KeyCase{"Alt+minus", "\x1b-", {pc(130)}}, KeyCase{"Alt+point", "\x1b.", {pc(52)}},
        KeyCase{"Alt+Backspace", "\x1b\x7f", {pc(14)}}, KeyCase{"Alt+Enter", "\x1b\r", {pc(28)}},
        KeyCase{"Alt+Tab", "\x1b\t", {pc(165)}}, KeyCase{"Alt+Esc", "\x1b\x1b", {pc(1)}},
        KeyCase{"Alt+exclamation mark has no PC code", "\x1b!", {kNoPcKey}},
        KeyCase{"Ctrl+Alt+Q has no PC code", "\x1b\x11", {kNoPcKey}}, KeyCase{"Alt+Space is a space", "\x1b ", {" "}},
        KeyCase{"ESC ESC x: Alt+Esc, then x",
                "\x1b\x1b"
                "x",
                {pc(1), "x"}},
        // Their ESC prefix looks like the start of a sequence; nothing follows it.
        KeyCase{"Alt+[ (ESC [ and nothing more)", "\x1b[", {pc(26)}},
        KeyCase{"Alt+Shift+O (ESC O and nothing more) is Alt+O", "\x1bO", {pc(24)}},
        KeyCase{"Alt+]", "\x1b]", {pc(27)}}, KeyCase{"letter after a resolved Alt is plain", "\x1bqq", {pc(16), "q"}}),
    kName);

// Whatever the table does not know is consumed to its final byte and is one key without a PC
// meaning: none of its letters reaches a prompt.
INSTANTIATE_TEST_SUITE_P(
    Unknown, Decoder,
    testing::Values(KeyCase{"a focus report, never asked for", "\x1b[I", {kNoPcKey}},
                    KeyCase{"unknown CSI with parameters and intermediates", "\x1b[1;2 q", {kNoPcKey}},
                    KeyCase{"private parameters", "\x1b[?1;2c", {kNoPcKey}},
                    KeyCase{"unknown tilde number", "\x1b[99~", {kNoPcKey}},
                    KeyCase{"unknown SS3", "\x1bOz", {kNoPcKey}},
                    KeyCase{"an unknown key and then a letter", "\x1b[1;7Px", {kNoPcKey, "x"}},
                    KeyCase{"half a sequence when nothing more comes", "\x1b[1;", {kNoPcKey}},
                    KeyCase{"a sequence broken off by a control character", "\x1b[1\r", {kNoPcKey, "\r"}}),
    kName);

// Nothing is flushed in this test: each key must come out as soon as its last byte is in. The two
// queries tell the caller how long to wait before a flush, since a lone ESC may already be a whole
// key but a begun sequence is not.
TEST(KeyDecoder, WaitsForTheRestOfASequenceThatArrivesInPieces) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(decoder.holdsLoneEscape()) << "a lone ESC may be the Esc key: the short wait";
    EXPECT_FALSE(decoder.hasKey());
    decoder.feed("[1;");
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_FALSE(decoder.holdsLoneEscape()) << "a begun sequence: the long wait";
    decoder.feed("5D");
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(hex(decoder.takeKey()), hex(pc(115)));
    // A lead byte of UTF-8 is held back just like a begun sequence, so a character cut in two by a
    // read still arrives as one key.
    decoder.feed("\xc3");  // half of é
    EXPECT_TRUE(decoder.pending());
    decoder.feed("\xa9");
    EXPECT_EQ(hex(decoder.takeKey()), hex("\x82"));
}

// A burst the program can take goes in whole; once it cannot (tones play), the PC's keyboard
// buffer of 15 keys is all that waits, and the keys behind them are dropped.
TEST(KeyDecoder, KeepsABurstWholeAndHoldsFifteenWhenAsked) {
    KeyDecoder decoder;
    // These are 41 keys, as the three bytes at the end are one Right. Feeding them drops nothing;
    // only the call to holdAtMost(15) cuts the queue, taking 26 keys from its newest end. Asking
    // for the overflow also clears it.
    decoder.feed(std::string(40, 'a') + "\x1bOC");
    EXPECT_FALSE(decoder.takeOverflow());
    decoder.holdAtMost(15);
    EXPECT_TRUE(decoder.takeOverflow());
    EXPECT_FALSE(decoder.takeOverflow()) << "told once";
    std::vector<std::string> keys;
    while (decoder.hasKey()) keys.push_back(decoder.takeKey());
    EXPECT_EQ(keys, std::vector<std::string>(15, "a")) << "the oldest stay, the Right behind them went";
    // One key is within the limit, so the earlier overflow must not show up again.
    decoder.feed("b");
    decoder.holdAtMost(15);
    EXPECT_FALSE(decoder.takeOverflow());
    EXPECT_EQ(decoder.takeKey(), "b");

    // The limit of 15 held only for the moment of the call, as far more keys than that are kept
    // here. Feeding has a bound of its own, 4096, so 904 of the 5000 are dropped and the same
    // overflow is reported without holdAtMost.
    decoder.feed(std::string(5000, 'x'));
    EXPECT_TRUE(decoder.takeOverflow()) << "a flood past any paste's use";
    int held = 0;
    while (decoder.hasKey()) decoder.takeKey(), ++held;
    EXPECT_EQ(held, 4096);
}

// Bracketed paste: the keys between CSI 200 ~ and CSI 201 ~ are marked as pasted, also where the
// paste comes in pieces; a paste whose end is lost ends once nothing more comes.
TEST(KeyDecoder, MarksTheKeysOfABracketedPaste) {
    KeyDecoder decoder;
    // The marker yields no key. All the other bytes are decoded already, yet the decoder stays
    // pending, because the paste itself is still open.
    decoder.feed("x\x1b[200~C:\\W");
    EXPECT_TRUE(decoder.pending()) << "a paste that has begun waits for its end";
    decoder.feed("C\r\x1b[201~y");
    EXPECT_FALSE(decoder.pending());
    std::vector<std::pair<std::string, bool>> keys;
    while (decoder.hasKey()) {
        // The mark belongs to the key at the front of the queue, so it must be read before
        // takeKey() removes that key. Both calls as arguments of emplace_back would run in no
        // fixed order.
        const bool pasted = decoder.nextIsPasted();
        keys.emplace_back(decoder.takeKey(), pasted);
    }
    const std::vector<std::pair<std::string, bool>> expected = {{"x", false}, {"C", true}, {":", true},  {"\\", true},
                                                                {"W", true},  {"C", true}, {"\r", true}, {"y", false}};
    EXPECT_EQ(keys, expected);

    // The flush closes the paste but leaves the mark on z, which was queued while it was open.
    // Without that, every key typed later would count as pasted.
    decoder.feed("\x1b[200~z");
    decoder.flush();
    decoder.feed("q");
    ASSERT_TRUE(decoder.nextIsPasted());
    EXPECT_EQ(decoder.takeKey(), "z");
    EXPECT_FALSE(decoder.nextIsPasted()) << "typed after the lost end";
    EXPECT_EQ(decoder.takeKey(), "q");
}

// Keys that arrive together share a burst: what comes while keys of the burst before it still wait,
// and the keys of one marked paste, also in pieces taken one by one. A key that comes when every
// key before it has been taken, and one typed after a paste, begins a burst of its own.
TEST(KeyDecoder, NumbersTheBurstsKeysArriveIn) {
    KeyDecoder decoder;
    std::vector<std::uint64_t> bursts;
    std::string groups;  // a letter per key taken, the next letter for each burst not seen before
    const auto takeAll = [&] {
        while (decoder.hasKey()) {
            const std::uint64_t burst = decoder.nextBurst();
            auto at = std::find(bursts.begin(), bursts.end(), burst);
            if (at == bursts.end()) at = bursts.insert(at, burst);
            groups += static_cast<char>('A' + (at - bursts.begin()));
            decoder.takeKey();
        }
        groups += ' ';
    };
    decoder.feed("ab");
    decoder.feed("c\x1b[");
    decoder.feed("C");
    takeAll();
    decoder.feed("d");
    takeAll();
    decoder.feed("e");
    takeAll();
    decoder.feed("f\x1b[200~gh");
    takeAll();
    decoder.feed("i\x1b[201~j");
    takeAll();
    decoder.feed("\x1b[200~k");
    decoder.flush();
    decoder.feed("l");
    takeAll();
    EXPECT_EQ(groups, "AAAA B C DEE EF GH ");
    EXPECT_EQ(decoder.nextBurst(), 0u) << "no key queued";
}

// ESCDELAY as curses reads it: a whole non-negative number of milliseconds in C's notation;
// anything else, or nothing, is 100 ms.
TEST(EscapeDelay, IsEscDelayOrAHundredMilliseconds) {
    // The whole text must be a number: "12ms" is not read as 12. "0x20" is hexadecimal, 2 * 16 =
    // 32, and leading blanks are allowed. Zero is a real value and not the same as unset. The
    // eleven nines do not fit an int of 32 bits and give the default, not the largest int.
    const struct {
        const char* value;
        int ms;
    } cases[] = {
        {nullptr, 100}, {"", 100},     {"250", 250},         {"0", 0},    {"1000", 1000}, {"0x20", 32},
        {"-5", 100},    {"12ms", 100}, {"99999999999", 100}, {" 50", 50},
    };
    // Streaming a null char pointer is undefined, so the unset case needs a text of its own for
    // the message.
    for (const auto& c : cases) EXPECT_EQ(escapeDelayMs(c.value), c.ms) << (c.value ? c.value : "(unset)");
}

// A terminal used in a locale of one byte a character (here ISO 8859-1) types that set's bytes.
TEST(KeyDecoder, ReadsASingleByteLocaleByItsOwnCharacters) {
    // In ISO 8859-1 each byte is its own code point, so the table maps a number to itself; entry 0
    // keeps its initial zero. The decoder still has to go on from there to code page 437: byte
    // 0xE9 is U+00E9 and leaves as 0x82. The bytes 0xC4 0xB1 would be one dotless i in UTF-8, but
    // here they are A with diaeresis and the plus-minus sign, two keys. Escape sequences are read
    // as before.
    std::array<char32_t, 256> latin1{};
    for (int byte = 1; byte < 256; ++byte) latin1[byte] = static_cast<char32_t>(byte);
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"e acute", "\xe9", {"\x82"}},
        {"pound sign", "\xa3", {"\x9C"}},
        {"inverted exclamation mark", "\xa1", {"\xAD"}},
        {"o with stroke, not in code page 437", "\xf8", {kNoPcKey}},
        {"Alt with e acute has no PC code", "\x1b\xe9", {kNoPcKey}},
        {"two bytes that would be UTF-8 are two characters", "\xc4\xb1", {"\x8E", "\xF1"}},
        {"plain letters and keys", "a\x1bOC", {"a", pc(77)}},
    };
    for (const auto& c : cases) {
        // A new decoder for each case keeps bytes or keys left by one from reaching the next.
        KeyDecoder decoder(Charset::singleByte(latin1));
        decoder.feed(c.bytes);
        decoder.flush();
        std::vector<std::string> keys;
        while (decoder.hasKey()) keys.push_back(decoder.takeKey());
        EXPECT_EQ(hexAll(keys), hexAll(c.expected)) << c.name;
    }
}

}  // namespace
}  // namespace console::terminal
