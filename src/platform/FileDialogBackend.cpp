/*
 * An open or save request travels as one record through runDialog(), which gets a choice from a
 * queued answer, an installed backend or a real QFileDialog, in that order. The choice is then
 * completed with the default extension, checked against the buffer size and written back into the
 * record. The record is touched only after the last check, so a false result leaves it as it came.
 * The queued answer, the backend and the last record live in ProgramState, so they change with the
 * current state object.
 */
#include "platform/FileDialogBackend.h"

#include "platform/ProgramState.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QStringList>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace platform {
namespace {
// These three look up the current ProgramState on every call; a kept reference would go on
// pointing into an older state.
FileDialogBackend& backendSlot() { return ProgramState::current().fileDialogBackend; }
std::optional<QString>& nextAnswer() { return ProgramState::current().nextFileName; }
OpenFileName& lastRecord() { return ProgramState::current().lastFileDialogRecord; }

QString beforeFirstNul(const QString& text)
{
    const qsizetype at = text.indexOf(QChar(0));
    return at < 0 ? text : text.left(at);
}

// Writes the text and one closing NUL over the start of the buffer; what follows stays.
void writeInto(QString& buffer, const QString& text)
{
    // When the buffer grows it becomes exactly this long, so replace() overwrites every added
    // character. A longer buffer keeps its length and its tail.
    const QString withNul = text + QChar(0);
    if (buffer.size() < withNul.size())
        buffer.resize(withNul.size());
    buffer.replace(0, withNul.size(), withNul);
}

QString defaultExtension(const OpenFileName& record)
{
    if (!record.lpstrDefExt)
        return {};
    QString ext = beforeFirstNul(*record.lpstrDefExt);
    // Both ".txt" and "txt" give "txt", as the callers add the dot themselves or compare without
    // it.
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    return ext;
}

// "*.*" means every file to the classic dialog; Qt's "*.*" would skip names without a dot.
QString qtPatterns(const QString& patterns)
{
    QStringList out;
    // Semicolons become the blanks Qt expects: "*.txt; *.md" turns into "*.txt *.md". A list with
    // no pattern left matches everything.
    for (QString p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        p = p.trimmed();
        if (p.isEmpty())
            continue;
        out << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    }
    return out.isEmpty() ? QStringLiteral("*") : out.join(QLatin1Char(' '));
}

QStringList qtNameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(QChar(0));
    // Descriptions and patterns alternate, so the step is two. "Text NUL *.txt NUL NUL" yields
    // "Text (*.txt)" and then stops at the empty description; a last description without a pattern
    // is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        out << parts[i] + QStringLiteral(" (") + qtPatterns(parts[i + 1]) + QLatin1Char(')');
    }
    return out;
}

std::optional<FileDialogChoice> askWithQt(FileDialogKind kind, const OpenFileName& record)
{
    QFileDialog dialog(record.hwndOwner);
    configureFileDialog(dialog, kind, record);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return FileDialogChoice {files.first(), selectedFilterIndex(dialog, record.nFilterIndex)};
}

// The detail view sizes its columns for short dates and gives the name a fixed wide column, so
// "Date Modified" ends up cut off. The size, type and date columns take their heading's width
// or their longest text, whichever is more; the name takes what is left.
void fitDetailColumns(QFileDialog& dialog)
{
    // This looks up Qt's detail view by its object name; a dialog without it, or with fewer than
    // four columns, keeps its layout.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || tree->header()->count() < 4)
        return;
    QHeaderView* header = tree->header();
    const QFontMetrics fm(tree->font());
    const int padding = 2 * fm.horizontalAdvance(QLatin1Char('M'));
    // Day, month and hour all have two digits, so the sample has the full length of a short date.
    const QDateTime widest(QDate(2000, 12, 28), QTime(20, 58, 58));
    const int texts[]
        = {0, fm.horizontalAdvance(QStringLiteral("1023.99 KiB")), fm.horizontalAdvance(QStringLiteral("Folder")),
           fm.horizontalAdvance(QLocale().toString(widest, QLocale::ShortFormat))};
    int fixed = 0;
    for (int column = 1; column < 4; ++column) {
        header->resizeSection(column, std::max(header->sectionSizeHint(column), texts[column] + padding));
        fixed += header->sectionSize(column);
    }
    // The last column would otherwise take the spare width that the name column is meant to get.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Room for a name of twenty characters beside the other columns.
    const int wanted = fixed + fm.horizontalAdvance(QLatin1Char('x')) * 20;
    // Before the dialog is shown the tree may still have a provisional width; activating the
    // layout makes the measurement below meaningful.
    if (QLayout* layout = dialog.layout())
        layout->activate();
    const int room = tree->width() - 2 * tree->frameWidth()
        - tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    // The dialog is only ever widened: with 520 wanted and 450 available it grows by 70.
    const int missing = wanted - room;
    if (missing > 0)
        dialog.resize(dialog.width() + missing, dialog.height());
}

bool runDialog(FileDialogKind kind, OpenFileName& record)
{
    // Stored before the size check and before any change, so lastFileDialogRecord() also shows a
    // rejected record, as the caller passed it.
    lastRecord() = record;
    if (record.lStructSize != kOpenFileNameSize)
        return false;

    std::optional<FileDialogChoice> choice;
    if (nextAnswer()) {
        const QString answer = *nextAnswer();
        // The answer is copied out first and then cleared, so it serves one dialog. A record
        // rejected above does not use it up.
        nextAnswer().reset();
        if (!answer.isEmpty())
            choice = FileDialogChoice {answer, record.nFilterIndex > 0 ? record.nFilterIndex : 1};
    } else if (backendSlot()) {
        choice = backendSlot()(kind, record);
    } else {
        choice = askWithQt(kind, record);
    }
    if (!choice || choice->path.isEmpty())
        return false;

    QString path = choice->path;
    // Without a slash lastIndexOf() gives -1, so the name starts at 0.
    qsizetype nameAt = path.lastIndexOf(QLatin1Char('/')) + 1;
    const QString ext = defaultExtension(record);
    // Only the name is searched for a dot, because a folder such as "v1.2" must not count as an
    // extension. The Qt dialog may have added the suffix already, but queued answers and other
    // backends have not.
    if (!ext.isEmpty() && !path.mid(nameAt).contains(QLatin1Char('.')))
        path += QLatin1Char('.') + ext;
    const QString name = path.mid(nameAt);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);

    // The buffer holds nMaxFile characters, the closing NUL included.
    if (path.size() + 1 > static_cast<qsizetype>(record.nMaxFile))
        return false;

    // A bit left over from an earlier call is cleared before the comparison decides it afresh.
    uint32_t flags = record.Flags & ~ofn::ExtensionDifferent;
    if (!ext.isEmpty() && suffix.compare(ext, Qt::CaseInsensitive) != 0)
        flags |= ofn::ExtensionDifferent;

    writeInto(record.lpstrFile, path);
    // A title that does not fit is left out without failing the call, unlike the path.
    if (record.nMaxFileTitle > 0 && name.size() + 1 <= static_cast<qsizetype>(record.nMaxFileTitle))
        writeInto(record.lpstrFileTitle, name);
    record.Flags = flags;
    record.nFilterIndex = choice->filterIndex;
    record.nFileOffset = static_cast<uint16_t>(nameAt);
    // Offsets count from 0: "/home/a/notes.txt" has its name at 8 and its extension at 14. Without
    // a dot the offset is that of the closing NUL.
    record.nFileExtension = static_cast<uint16_t>(dot < 0 ? path.size() : nameAt + dot + 1);
    return true;
}
}  // namespace

void configureFileDialog(QFileDialog& dialog, FileDialogKind kind, const OpenFileName& record)
{
    const bool save = kind == FileDialogKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(!save && (record.Flags & ofn::FileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setWindowTitle(record.lpstrTitle ? beforeFirstNul(*record.lpstrTitle)
                                            : (save ? QStringLiteral("Save As") : QStringLiteral("Open")));
    // Qt's option is the negative of the record's flag, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(record.Flags & ofn::OverwritePrompt));
    // The user sees each description exactly as the program wrote it.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);

    const QStringList filters = qtNameFilters(record.lpstrFilter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int32_t index = record.nFilterIndex;
        // An index outside 1 to the filter count selects the first filter.
        dialog.selectNameFilter(filters.value(index >= 1 && index <= filters.size() ? index - 1 : 0));
    }
    // Knowing the suffix, the dialog asks about overwriting the completed name rather than the
    // typed one.
    dialog.setDefaultSuffix(defaultExtension(record));
    dialog.setDirectory(record.lpstrInitialDir ? beforeFirstNul(*record.lpstrInitialDir) : QDir::currentPath());
    // The buffer is NUL-padded, so only the part before the first NUL is a name. Selecting it
    // after setDirectory() lets a full path override the initial folder.
    const QString initial = beforeFirstNul(record.lpstrFile).left(static_cast<qsizetype>(record.nMaxFile));
    if (!initial.isEmpty())
        dialog.selectFile(initial);
    fitDetailColumns(dialog);
}

bool GetSaveFileName(OpenFileName& record) { return runDialog(FileDialogKind::Save, record); }
bool GetOpenFileName(OpenFileName& record) { return runDialog(FileDialogKind::Open, record); }

int32_t selectedFilterIndex(const QFileDialog& dialog, int32_t otherwise)
{
    // With the details hidden Qt up to 6.7 names the selected filter by its description alone;
    // later versions give it whole.
    const QString selected = dialog.selectedNameFilter();
    const QStringList filters = dialog.nameFilters();
    // The first match wins, so two filters with the same description both report the earlier
    // index.
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i] == selected || filters[i].startsWith(selected + QStringLiteral(" (")))
            return static_cast<int32_t>(i + 1);
    return otherwise;
}

int32_t GetFileTitle(const QString& path, QString& buffer, uint16_t length)
{
    const QString p = beforeFirstNul(path);
    if (p.isEmpty() || p.endsWith(QLatin1Char('/')) || p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?')))
        return -1;
    const QString title = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    if (title == QLatin1String(".") || title == QLatin1String(".."))
        return -1;
    // For "notes.txt" a length of 9 returns 10 and leaves the buffer alone; a length of 10
    // succeeds. The extension stays in the title.
    if (title.size() + 1 > length)
        return static_cast<int32_t>(title.size() + 1);
    writeInto(buffer, title);
    return 0;
}

void setFileDialogBackend(FileDialogBackend backend) { backendSlot() = std::move(backend); }
// An empty text is still a stored answer, distinct from no answer, which is how it comes to mean
// Cancel.
void setNextFileName(const QString& path) { nextAnswer() = path; }
OpenFileName lastFileDialogRecord() { return lastRecord(); }

}  // namespace platform
