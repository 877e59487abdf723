// The one escaping rule for text on its way to a terminal, and that its form reads back in a shell.
#include <gtest/gtest.h>

#include "posix/TerminalText.h"

#include <cstdio>
#include <string>

#include "TempFolder.h"

namespace {

using quarno::posix::quotedName;
using quarno::posix::shownLine;
using quarno::posix::shownName;

struct Case {
    std::string name, shown, line;
};

TEST(TerminalText, EscapesWhatATerminalWouldActOnAndNothingElse)
{
    const Case cases[] = {
        // Printed exactly as before: plain names, backslashes and quotes, valid UTF-8.
        {"plain/name.zip", "plain/name.zip", "plain/name.zip"},
        {"a\\b 'c' \"d\"", "a\\b 'c' \"d\"", "a\\b 'c' \"d\""},
        {"résumé 漢字.zip", "résumé 漢字.zip", "résumé 漢字.zip"},
        // Clipboard, screen clearing and title sequences; a backslash is doubled only here.
        {"x\x1b]52;c;SGk=\a\x1b[2Jy", "$'x\\e]52;c;SGk=\\a\\e[2Jy'", "x\\e]52;c;SGk=\\a\\e[2Jy"},
        {"\x1b]0;title\a.zip", "$'\\e]0;title\\a.zip'", "\\e]0;title\\a.zip"},
        {"a\\b'\r", "$'a\\\\b\\'\\r'", "a\\b'"},  // the line rule drops a CR ending a line
        {"cr\rin the middle", "$'cr\\rin the middle'", "cr\\rin the middle"},
        {"tab\tnl\nvt\vff\fbs\b", "$'tab\\tnl\\nvt\\vff\\fbs\\b'", "tab\\tnl\\nvt\\vff\\fbs\\b"},
        {std::string("nul\0one\x01", 8), "$'nul\\x00one\\x01'", "nul\\x00one\\x01"},
        {"del\x7f", "$'del\\x7f'", "del\\x7f"},
        // C1 controls (CSI, NEL) as their UTF-8 bytes; the first character after C1 stays.
        {"c1\xc2\x9b"
         "2J\xc2\x85",
         "$'c1\\xc2\\x9b2J\\xc2\\x85'", "c1\\xc2\\x9b2J\\xc2\\x85"},
        {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},
        // Bytes that are not UTF-8: stray, cut short, overlong, surrogate, beyond U+10FFFF.
        {"bad\xff", "$'bad\\xff'", "bad\\xff"},
        {"cut\xe6\xbc", "$'cut\\xe6\\xbc'", "cut\\xe6\\xbc"},
        {"over\xc0\xaf", "$'over\\xc0\\xaf'", "over\\xc0\\xaf"},
        {"sur\xed\xa0\x80", "$'sur\\xed\\xa0\\x80'", "sur\\xed\\xa0\\x80"},
        {"big\xf4\x90\x80\x80", "$'big\\xf4\\x90\\x80\\x80'", "big\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownName(c.name), c.shown) << c.shown;
        EXPECT_EQ(shownLine(c.name), c.line) << c.shown;
        EXPECT_EQ(quotedName(c.name), c.shown.substr(0, 2) == "$'" ? c.shown : "\"" + c.name + "\"") << c.shown;
    }
}

// The escaped form is for copying back: bash reads it as the very bytes of the name.
TEST(TerminalText, EscapedNamesReadBackInBash)
{
    const TempFolder tmp("terminal-text");
    const std::string script = tmp.path() + "/print.sh";
    const std::string names[] = {"x\x1b]52;c;SGk=\a\x1b[2Jy", "a\\b'\r\n\t",
                                 "c1\xc2\x9b"
                                 "a\xff\xe6\xbc"
                                 "é"};
    for (const std::string& name : names) {
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "printf %%s %s\n", shownName(name).c_str());
        std::fclose(f);
        FILE* p = ::popen(("bash " + script).c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string got;
        char buf[256];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            got.append(buf, n);
        EXPECT_EQ(::pclose(p), 0);
        EXPECT_EQ(got, name) << shownName(name);
    }
}

}  // namespace
