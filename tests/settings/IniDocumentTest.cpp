// The store's text without its file: what is read, what an edit changes, what is written back.
#include "settings/IniDocument.h"

#include <gtest/gtest.h>

#include <optional>

using settings::IniDocument;

namespace {

IniDocument parsed(const QByteArray& text)
{
    // A refused text fails the test with the parser's reason but does not stop it; the caller goes
    // on with an empty document.
    QString why;
    std::optional<IniDocument> doc = IniDocument::parse(text, why);
    EXPECT_TRUE(doc.has_value()) << why.toStdString();
    return doc ? *doc : IniDocument();
}

// The whole literal, NUL characters included.
template <size_t N>
QByteArray raw(const char (&text)[N])
{
    // N counts the closing NUL of the literal, hence N - 1. Passing the bare pointer would end the
    // text at its first NUL.
    return QByteArray(text, N - 1);
}

}  // namespace

TEST(IniDocument, AnEditChangesOnlyItsOwnLine)
{
    // An existing key has its value replaced where it first occurs, in whichever section of that
    // name holds it. A new key goes after the last entry of the first such section. A new section
    // goes at the end, after one blank line unless the text is empty or already ends with one.
    // Added lines take the line end of the first line that has one: with "[a]\r\nx=1\nk=2" they
    // get \r\n, while the \n after x=1 stays.
    const struct {
        const char* name;
        QByteArray before;
        const char* section;
        const char* key;
        QByteArray value;
        QByteArray after;
    } cases[] = {
        {"nothing yet", "", "s", "k", "v", "[s]\nk=v\n"},
        {"a blank line only", "\n", "s", "k", "v", "\n[s]\nk=v\n"},
        {"new section after a blank line: none added", "[a]\nx=1\n\n", "s", "k", "v", "[a]\nx=1\n\n[s]\nk=v\n"},
        {"new section without a last line end", "[a]\nx=1", "s", "k", "v", "[a]\nx=1\n\n[s]\nk=v\n"},
        {"line ends of the first line that has one", "[a]\r\nx=1\nk=2", "s", "k", "v",
         "[a]\r\nx=1\nk=2\r\n\r\n[s]\r\nk=v\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "s", "k", "2", "\xEF\xBB\xBF[s]\r\nk=2\r\n"},
        {"only the value after the first = changes", "[s]\nk=a=b ; c\n", "s", "k", "v", "[s]\nk=v\n"},
        {"first of a duplicate key", "[s]\nk=1\nk=2\n", "s", "k", "v", "[s]\nk=v\nk=2\n"},
        {"key in the second section of a name", "[s]\na=1\n[t]\n[s]\nk=2\n", "s", "k", "v",
         "[s]\na=1\n[t]\n[s]\nk=v\n"},
        {"new key after the last entry of the first section of the name, before its comments",
         "[s]\na=1\n; note\n\n[t]\nb=2\n[s]\nc=3\n", "s", "k", "v", "[s]\na=1\nk=v\n; note\n\n[t]\nb=2\n[s]\nc=3\n"},
        {"new key in an empty section", "[s]\n[t]\nb=2\n", "s", "k", "v", "[s]\nk=v\n[t]\nb=2\n"},
        {"names match exactly: spaces and case count", "[s]\nk =1\nK=2\n", "s", "k", "v", "[s]\nk =1\nK=2\nk=v\n"},
        {"a header may be indented", "  [s]  \nk=1\n", "s", "k", "v", "  [s]  \nk=v\n"},
        {"an entry may be indented, and its key is then another", "[s]\n k=1\n", "s", "k", "v", "[s]\n k=1\nk=v\n"},
        {"bytes that are not UTF-8 stay", "[s]\na=caf\xE9\nk=1\n", "s", "k", "v", "[s]\na=caf\xE9\nk=v\n"},
        {"a line before any section is left as it is", "x=1\n[s]\nk=1\n[t]\na=1\n", "x", "x", "v",
         "x=1\n[s]\nk=1\n[t]\na=1\n\n[x]\nx=v\n"},
        {"an entry without a key is left as it is", "[s]\n=1\nk=1\n", "s", "k", "v", "[s]\n=1\nk=v\n"},
        {"a line with a carriage return is left as it is", "[s]\nk=1\ra\nj=1\n", "s", "k", "v",
         "[s]\nk=1\ra\nj=1\nk=v\n"},
        // The broken header ends [s]; what follows it belongs to no section.
        {"a broken header hides its entries", "[s]\na=1\n[s\r]\nk=1\nb=1\nc=1\n", "s", "k", "v",
         "[s]\na=1\nk=v\n[s\r]\nk=1\nb=1\nc=1\n"},
    };
    for (const auto& c : cases) {
        IniDocument doc = parsed(c.before);
        doc.set(QString::fromUtf8(c.section), QString::fromUtf8(c.key), c.value);
        EXPECT_EQ(doc.text(), c.after) << c.name;
        // The edit must also be found by a lookup, which shows that set() and value() pick the
        // same line among duplicates and repeated sections.
        EXPECT_EQ(doc.value(QString::fromUtf8(c.section), QString::fromUtf8(c.key)), c.value) << c.name;
        // Parsed afresh because doc already carries the edit.
        EXPECT_EQ(parsed(c.before).text(), c.before) << c.name << ": read and written back unchanged";
    }
}

TEST(IniDocument, LinesTheReaderCannotTakeAreLeftOutAndNumbered)
{
    const IniDocument doc = parsed(raw("[s]\nk=1\nstray\n[t\r]\nb=1\n=2\nnul=\0x\njunk\n[u]\nd=1\ne=1\nf=1\ng=1\n"));
    const auto& bad = doc.badLines();
    // Stops the test on a wrong count, since the loop below indexes expected by the size of bad.
    ASSERT_EQ(bad.size(), 5u);
    const struct {
        int number;
        const char* why;
    } expected[] = {
        {3, "it is neither a [section], a key=value nor a comment"}, {4, "it holds a carriage return"},
        {6, "it is neither a [section], a key=value nor a comment"}, {7, "it holds a NUL character"},
        {8, "it is neither a [section], a key=value nor a comment"},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(bad[i].number, expected[i].number) << i;
        EXPECT_EQ(bad[i].why, QString::fromUtf8(expected[i].why)) << i;
    }
    // Good lines before and after the bad ones are still read.
    EXPECT_EQ(doc.value(QStringLiteral("s"), QStringLiteral("k")), QByteArray("1"));
    EXPECT_FALSE(doc.value(QStringLiteral("t"), QStringLiteral("b"))) << "its header is broken";
    EXPECT_FALSE(doc.value(QStringLiteral("s"), QStringLiteral("b"))) << "the broken header ended [s]";
    EXPECT_EQ(doc.value(QStringLiteral("u"), QStringLiteral("d")), QByteArray("1"));
}

TEST(IniDocument, TextThatIsNoStoreIsRefusedWithItsReason)
{
    const struct {
        QByteArray text;
        const char* why;
    } cases[] = {
        {raw("\xFF\xFE[\0s\0]\0"), "it is UTF-16 text, not UTF-8"},
        {raw("\xFE\xFF\0[\0s\0]"), "it is UTF-16 text, not UTF-8"},
        {"\xEF\xBB\xBF\xFF\xFE[s]\n", "it is UTF-16 text, not UTF-8"},
        {raw("[s]\nk=1\n\0\n\0\n\0\n"), "it holds binary data"},
        {"[s]\nk=1\none\ntwo\nthree\n", "line 3 is neither a [section], a key=value nor a comment"},
        {"k=1\n", "line 1 is neither a [section], a key=value nor a comment"},
    };
    for (const auto& c : cases) {
        // Fresh for each text, so that a reason left by the one before cannot satisfy the check.
        QString why;
        EXPECT_FALSE(IniDocument::parse(c.text, why).has_value()) << c.why;
        EXPECT_EQ(why, QString::fromUtf8(c.why));
    }
    // As many bad lines as good ones is still a store.
    QString why;
    // One header against one stray line: a tie is accepted, and only a majority of bad lines
    // refuses the text.
    EXPECT_TRUE(IniDocument::parse("[s]\nstray\n", why).has_value());
}
