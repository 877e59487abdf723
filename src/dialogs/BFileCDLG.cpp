/*
 * Translates between the callers' optional arguments and the record the platform's file dialogs
 * work on. Both Show functions pack their arguments into DialogArgs and share showDialog, which
 * fills the record, runs one dialog and writes the results back. Texts travel in NUL-padded
 * buffers, so an answer ends at the first NUL.
 */
#include "dialogs/BFileCDLG.h"

#include "platform/Failure.h"
#include "platform/FileDialogBackend.h"

namespace BFileCDLG {
namespace {
constexpr qsizetype kBufferChars = 128;

// Fills the text up to 128 characters: "a.zip" gets 123 NULs. A text of exactly 128 passes without
// any NUL, and 129 throws.
QString padded(const QString& text)
{
    if (text.size() > kBufferChars)
        throw platform::Failure(platform::err::InvalidCall);
    return text + QString(kBufferChars - text.size(), QChar(0));
}

// The record wants description and pattern separated by NUL and the whole list closed by two:
// "Zip|*.zip" becomes Zip, NUL, *.zip, NUL, NUL.
QString filterForRecord(const QString& filter)
{
    QString out = filter;
    out.replace(QLatin1Char('|'), QChar(0));
    return out + QChar(0) + QChar(0);
}

// Only the text before the first NUL is the dialog's answer; a longer incoming text
// would otherwise leave its tail joined to the answer.
QString answerOf(const QString& buffer)
{
    const qsizetype at = buffer.indexOf(QChar(0));
    QString text = at < 0 ? buffer : buffer.left(at);
    return StripNulls(text);
}

// Both Show functions fill this by position, so the order of the fields must match their lists. An
// OptionalRef carries the address of the caller's variable, so results get back even through a
// const DialogArgs.
struct DialogArgs {
    OptionalRef<QString> FileTitle;
    OptionalRef<int32_t> Flags;
    QWidget* Owner;
    std::optional<QString> Filter;
    std::optional<int32_t> FilterIndex;
    std::optional<QString> InitDir;
    std::optional<QString> DialogTitle;
    std::optional<QString> DefExt;
};

bool showDialog(bool save, QString& FileName, const DialogArgs& args)
{
    platform::OpenFileName record;
    record.lStructSize = platform::kOpenFileNameSize;
    record.hwndOwner = args.Owner;
    record.lpstrFilter = filterForRecord(args.Filter.value_or(QStringLiteral("All (*.*)| *.*")));
    record.nFilterIndex = args.FilterIndex.value_or(1);
    // This and the title below can throw; nothing of the caller's has been changed by then.
    record.lpstrFile = padded(FileName);
    record.nMaxFile = kBufferChars - 1;
    record.lpstrFileTitle = padded(args.FileTitle.valueOr(QString()));
    record.nMaxFileTitle = kBufferChars - 1;
    record.lpstrInitialDir = args.InitDir;
    record.lpstrTitle = args.DialogTitle;
    // Bits outside the mask are dropped without a report, so a caller cannot switch on a hook or
    // template for which the record gets no data.
    record.Flags = static_cast<uint32_t>(args.Flags.valueOr(0)) & static_cast<uint32_t>(kFlagMask);
    record.lpstrDefExt = args.DefExt;

    const bool ok = save ? platform::GetSaveFileName(record) : platform::GetOpenFileName(record);
    if (ok) {
        FileName = answerOf(record.lpstrFile);
        args.FileTitle.give(answerOf(record.lpstrFileTitle));
        args.Flags.give(static_cast<int32_t>(record.Flags));
    } else {
        // The incoming name is cleared as well, so a caller that needs it after a cancel must keep
        // a copy.
        FileName.clear();
        args.FileTitle.give(QString());
        args.Flags.give(0);
    }
    return ok;
}
}  // namespace

bool ShowSaveDialog(QString& FileName, OptionalRef<QString> FileTitle, OptionalRef<int32_t> Flags, QWidget* Owner,
                    std::optional<QString> Filter, std::optional<int32_t> FilterIndex, std::optional<QString> InitDir,
                    std::optional<QString> DialogTitle, std::optional<QString> DefExt)
{
    return showDialog(true, FileName,
                      {std::move(FileTitle), std::move(Flags), Owner, std::move(Filter), FilterIndex,
                       std::move(InitDir), std::move(DialogTitle), std::move(DefExt)});
}

bool ShowOpenDialog(QString& FileName, OptionalRef<QString> FileTitle, OptionalRef<int32_t> Flags, QWidget* Owner,
                    std::optional<QString> Filter, std::optional<int32_t> FilterIndex, std::optional<QString> InitDir,
                    std::optional<QString> DialogTitle, std::optional<QString> DefExt)
{
    return showDialog(false, FileName,
                      {std::move(FileTitle), std::move(Flags), Owner, std::move(Filter), FilterIndex,
                       std::move(InitDir), std::move(DialogTitle), std::move(DefExt)});
}

// Changes the caller's text in place and also returns a copy of it.
QString StripNulls(QString& text)
{
    text.remove(QChar(0));
    return text;
}

QString GetTitleFromPath(const QString& path)
{
    QString buffer(kBufferChars, QChar(0));
    // Any result other than 0 counts as no title, whatever the buffer holds.
    if (platform::GetFileTitle(path, buffer, static_cast<uint16_t>(kBufferChars)) != 0)
        return {};
    const qsizetype at = buffer.indexOf(QChar(0));
    return at < 0 ? buffer : buffer.left(at);
}

}  // namespace BFileCDLG
