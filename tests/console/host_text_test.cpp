// How a host name is shown: in code page 437 for the screens, the log and the report, in the
// locale's own set for the terminal, with every control character and stray byte escaped.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "console/host_text.h"

namespace {

struct Shown {
    const char* name;
    const char* locale;
    std::string bytes;
    std::string cp437;     // hostNameText
    std::string terminal;  // hostNameForTerminal
};

const Shown kNames[] = {
    {"PlainAsciiAsItStands", "C.UTF-8", "MSGS/AREA1.DAT", "MSGS/AREA1.DAT", "MSGS/AREA1.DAT"},
    {"Utf8InTheLocalesSet", "C.UTF-8", "caf\xC3\xA9", "caf\x82", "caf\xC3\xA9"},
    {"ALineFeedByItsName", "C.UTF-8", "evil\nTallowcap", "evil<LF>Tallowcap", "evil<LF>Tallowcap"},
    {"AnEscapeSequenceByItsNames", "C.UTF-8", "e\x1b]0;T\x07\x1b[2J", "e<ESC>]0;T<BEL><ESC>[2J",
     "e<ESC>]0;T<BEL><ESC>[2J"},
    {"DeleteAndCarriageReturn", "C.UTF-8", "a\x7f\rb", "a<DEL><CR>b", "a<DEL><CR>b"},
    {"ADecodedC1Control", "C.UTF-8",
     "c1\xC2\x9B"
     "2J",
     "c1<U+009B>2J", "c1<U+009B>2J"},
    {"ARawC1ByteIsNoCharacterInUtf8", "C.UTF-8",
     "raw\x9B"
     "2J",
     "raw<9B>2J", "raw<9B>2J"},
    {"ACharacterCodePage437Lacks", "C.UTF-8",
     "\xE2\x82\xAC"
     "5",
     "<U+20AC>5",
     "\xE2\x82\xAC"
     "5"},
    // A picture code page 437 draws for a control code would be a control byte in the log.
    {"APictureOfAControlCode", "C.UTF-8", "\xE2\x98\xBA", "<U+263A>", "\xE2\x98\xBA"},
    {"NonAsciiInTheCLocale", "C", "caf\xC3\xA9", "caf<C3><A9>", "caf<C3><A9>"},
};

class HostText : public ::testing::TestWithParam<Shown> {};

TEST_P(HostText, ShowsOnlyPrintableText) {
    const Shown& c = GetParam();
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, c.locale) == nullptr) GTEST_SKIP() << c.locale << " is not installed";
    EXPECT_EQ(console::hostNameText(c.bytes), c.cp437);
    EXPECT_EQ(console::hostNameForTerminal(c.bytes), c.terminal);
    std::setlocale(LC_CTYPE, previous.c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, HostText, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
