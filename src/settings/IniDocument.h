#pragma once
// The text of a settings store: [section] headers, key=value entries and comments, kept line by
// line, so that every line no edit touches is written back byte for byte.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace settings {

class IniDocument {
public:
    struct BadLine {
        int number = 0;
        QString why;
    };

    // The document of `bytes` (a byte-order mark, "\n" or "\r\n" line ends, a last line without
    // one); nullopt, with the reason in `why`, when the text cannot be a store at all: UTF-16,
    // binary data, or more lines the reader cannot take than lines it can.
    static std::optional<IniDocument> parse(const QByteArray& bytes, QString& why);

    // The raw bytes after the first '=' of the first `key` in a section named `section`.
    std::optional<QByteArray> value(const QString& section, const QString& key) const;
    // Replaces the value of that entry; a new entry goes after the last of the first section of
    // that name, or into a new section at the end.
    void set(const QString& section, const QString& key, const QByteArray& value);
    // The text with the edits made.
    QByteArray text() const;
    // The lines left out of every look-up, to be written back as they are.
    const std::vector<BadLine>& badLines() const { return bad_; }

private:
    // One line as it was read: its text and its own line end ("\r\n", "\n" or none).
    struct Line {
        QByteArray text;
        QByteArray eol;
        bool bad = false;
    };
    struct Found {
        qsizetype line = -1;  // the key's line
        qsizetype lastOfSection = -1;  // the last header or entry of the first section of that name
    };
    Found find(const QString& section, const QString& key) const;
    QByteArray defaultEol() const;

    bool bom_ = false;
    std::vector<Line> lines_;
    std::vector<BadLine> bad_;
};

}  // namespace settings
