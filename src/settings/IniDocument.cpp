/*
 * Splits settings text into lines that keep their own text and line end, edits single lines in
 * place, and joins them again. Parsing marks the lines it cannot take as bad; they stay in the
 * list, so they are written back, but look-ups pass over them. Reading and changing a value share
 * one search, so both reach the same entry. An edit inserts or rewrites whole lines and leaves the
 * others in their order.
 */
#include "settings/IniDocument.h"

#include <utility>

namespace settings {
namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Expects trimmed text. "[]" passes, as a section with an empty name.
bool isSection(const QByteArray& t) { return t.size() >= 2 && t.startsWith('[') && t.endsWith(']'); }

bool isComment(const QByteArray& t) { return t.isEmpty() || t.startsWith(';') || t.startsWith('#'); }

}  // namespace

std::optional<IniDocument> IniDocument::parse(const QByteArray& bytes, QString& why)
{
    IniDocument c;
    QByteArray body = bytes;
    // The mark is cut off before the split, as it would otherwise stand before the first header's
    // bracket and hide it; text() puts it back.
    if (body.startsWith(kUtf8Bom)) {
        c.bom_ = true;
        body.remove(0, kUtf8Bom.size());
    }
    if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF")) {
        why = QStringLiteral("it is UTF-16 text, not UTF-8");
        return std::nullopt;
    }
    qsizetype from = 0;
    int lineNo = 0;
    // Counts headers and entries only. Comments and blank lines weigh on neither side, so one bad
    // line beside one good line still passes, while two beside one refuse the file.
    int good = 0;
    bool anyNul = false;
    bool inSection = false;
    while (from < body.size()) {
        const qsizetype nl = body.indexOf('\n', from);
        Line line;
        line.text = body.mid(from, nl < 0 ? -1 : nl - from);
        line.eol = nl < 0 ? QByteArray() : QByteArray("\n");
        // "a=1\r\n" becomes the text "a=1" with the end "\r\n". Only one carriage return is taken
        // off; a second stays in the text and makes the line bad.
        if (line.text.endsWith('\r')) {
            line.text.chop(1);
            line.eol.prepend('\r');
        }
        from = nl < 0 ? body.size() : nl + 1;
        ++lineNo;
        // Trimmed for judging the line only; the stored text keeps its spaces.
        const QByteArray t = line.text.trimmed();
        const bool nul = line.text.contains('\0');
        // A carriage return inside a line could not be written back: the writer refuses line breaks.
        if (nul || line.text.contains('\r')) {
            anyNul = anyNul || nul;
            line.bad = true;
            c.bad_.push_back(
                {lineNo,
                 nul ? QStringLiteral("it holds a NUL character") : QStringLiteral("it holds a carriage return")});
            // A broken header still ends the section before it.
            if (t.startsWith('['))
                inSection = true;
        } else if (isSection(t)) {
            inSection = true;
            ++good;
        } else if (!isComment(t)) {
            // The '=' must have at least one character before it, so "=x" is bad, and so is an
            // entry above the first header.
            if (line.text.indexOf('=') <= 0 || !inSection) {
                line.bad = true;
                c.bad_.push_back({lineNo, QStringLiteral("it is neither a [section], a key=value nor a comment")});
            } else {
                ++good;
            }
        }
        c.lines_.push_back(std::move(line));
    }
    // A few bad lines are lost one by one; a file that is mostly not settings is not ours to rewrite.
    if (static_cast<int>(c.bad_.size()) > good) {
        why = anyNul
            ? QStringLiteral("it holds binary data")
            : QStringLiteral("line %1 is neither a [section], a key=value nor a comment").arg(c.bad_.front().number);
        return std::nullopt;
    }
    return c;
}

IniDocument::Found IniDocument::find(const QString& section, const QString& key) const
{
    Found f;
    bool inTarget = false;
    bool firstTargetDone = false;
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        const Line& line = lines_[static_cast<size_t>(i)];
        const QByteArray& text = line.text;
        const QByteArray t = text.trimmed();
        if (line.bad) {
            // A broken header opens a section that no name reaches.
            if (t.startsWith('[')) {
                if (inTarget)
                    firstTargetDone = true;
                inTarget = false;
            }
            continue;
        }
        if (isSection(t)) {
            if (inTarget)
                firstTargetDone = true;
            inTarget = QString::fromUtf8(t.mid(1, t.size() - 2)) == section;
            if (inTarget && !firstTargetDone)
                f.lastOfSection = i;
            continue;
        }
        // Comments and blank lines do not move lastOfSection, so a new entry lands above those
        // that trail the section.
        if (isComment(t) || !inTarget)
            continue;
        if (!firstTargetDone)
            f.lastOfSection = i;
        if (QString::fromUtf8(text.left(text.indexOf('='))) == key) {
            f.line = i;
            return f;
        }
    }
    return f;
}

std::optional<QByteArray> IniDocument::value(const QString& section, const QString& key) const
{
    const Found f = find(section, key);
    if (f.line < 0)
        return std::nullopt;
    const QByteArray& text = lines_[static_cast<size_t>(f.line)].text;
    // Only the first '=' separates: "k=a=b" gives "a=b". "k=" gives an empty value, which differs
    // from nullopt for no entry.
    return text.mid(text.indexOf('=') + 1);
}

// The first line that has an end decides for all added lines; a document without one gets "\n".
QByteArray IniDocument::defaultEol() const
{
    for (const Line& l : lines_)
        if (!l.eol.isEmpty())
            return l.eol;
    return QByteArrayLiteral("\n");
}

void IniDocument::set(const QString& section, const QString& key, const QByteArray& value)
{
    const Found f = find(section, key);
    if (f.line >= 0) {
        Line& l = lines_[static_cast<size_t>(f.line)];
        // Keeps the key and '=' as they were written, and leaves the line end alone.
        l.text = l.text.left(l.text.indexOf('=') + 1) + value;
        return;
    }
    const QByteArray eol = defaultEol();
    // A last line without an end must get one first, or "a=1" and an appended "b=2" would run
    // together as "a=1b=2".
    if (!lines_.empty() && lines_.back().eol.isEmpty())
        lines_.back().eol = eol;
    const Line entry {key.toUtf8() + '=' + value, eol};
    if (f.lastOfSection >= 0) {
        lines_.insert(lines_.begin() + f.lastOfSection + 1, entry);
        return;
    }
    // Sets the new section off with a blank line, unless the document is empty or already ends in
    // one.
    if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty())
        lines_.push_back({QByteArray(), eol});
    lines_.push_back({'[' + section.toUtf8() + ']', eol});
    lines_.push_back(entry);
}

QByteArray IniDocument::text() const
{
    QByteArray out;
    if (bom_)
        out += kUtf8Bom;
    for (const Line& l : lines_)
        out += l.text + l.eol;
    return out;
}

}  // namespace settings
