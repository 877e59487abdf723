#include "TestSupport.h"

#include "common/PathHelpers.h"

#include <gtest/gtest.h>

using namespace stdBGenlCommon;

TEST(AddDirSep, Table)
{
    const struct {
        QString in, out;
    } cases[] = {
        {"/usr/lib", "/usr/lib/"},
        {"/usr/lib/", "/usr/lib/"},
        {"/", "/"},
        {"", "/"},
        {"/data/ ", "/data/ "},  // a separator followed by blanks keeps the blanks
        {"/data  ", "/data/"},  // blanks before the new separator are dropped
        {"   ", "/"},
        {"a\tb", "a\tb/"},  // only blanks are trimmed
    };
    for (const auto& c : cases) {
        QString p = c.in;
        AddDirSep(p);
        EXPECT_EQ(p, c.out) << c.in.toStdString();
    }
}

TEST(GetFileName, Table)
{
    const struct {
        QString in, out;
    } cases[] = {{"/usr/lib/libz.so", "libz.so"},
                 {"name.txt", "name.txt"},
                 {"", ""},
                 {"/data/", ""},
                 {"a:b:c", "a:b:c"},  // no drive letters on this platform
                 {"//x//y", "y"}};
    for (const auto& c : cases)
        EXPECT_EQ(GetFileName(c.in), c.out) << c.in.toStdString();
}

TEST(StripTerminator, Table)
{
    EXPECT_EQ(StripTerminator("abc"), "abc");
    EXPECT_EQ(StripTerminator(QString(QChar(0)) + "abc"), "");
    EXPECT_EQ(StripTerminator(QString("ab") + QChar(0) + "c" + QChar(0)), "ab");
    EXPECT_EQ(StripTerminator(""), "");
}
