#pragma once
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace platform {

// Flag bits of the open/save dialog record.
namespace ofn {
constexpr uint32_t ReadOnly = 0x1;
constexpr uint32_t OverwritePrompt = 0x2;
constexpr uint32_t HideReadOnly = 0x4;
constexpr uint32_t NoChangeDir = 0x8;
constexpr uint32_t ShowHelp = 0x10;
constexpr uint32_t EnableHook = 0x20;
constexpr uint32_t EnableTemplate = 0x40;
constexpr uint32_t EnableTemplateHandle = 0x80;
constexpr uint32_t NoValidate = 0x100;
constexpr uint32_t AllowMultiSelect = 0x200;
constexpr uint32_t ExtensionDifferent = 0x400;
constexpr uint32_t PathMustExist = 0x800;
constexpr uint32_t FileMustExist = 0x1000;
constexpr uint32_t CreatePrompt = 0x2000;
constexpr uint32_t ShareAware = 0x4000;
constexpr uint32_t NoReadOnlyReturn = 0x8000;
constexpr uint32_t NoTestFileCreate = 0x10000;
constexpr uint32_t Explorer = 0x80000;
}  // namespace ofn

// The classic open/save dialog record in its 76-byte form. Texts keep their NUL characters:
// the filter is "description NUL pattern NUL ... NUL NUL", the two buffers are padded with
// NULs to their full length. An absent optional text is the record's null pointer.
struct OpenFileName {
    uint32_t lStructSize = 0;
    QWidget* hwndOwner = nullptr;
    QString lpstrFilter;
    int32_t nFilterIndex = 0;
    QString lpstrFile;
    uint32_t nMaxFile = 0;
    QString lpstrFileTitle;
    uint32_t nMaxFileTitle = 0;
    std::optional<QString> lpstrInitialDir;
    std::optional<QString> lpstrTitle;
    uint32_t Flags = 0;
    uint16_t nFileOffset = 0;
    uint16_t nFileExtension = 0;
    std::optional<QString> lpstrDefExt;
};
constexpr uint32_t kOpenFileNameSize = 76;

enum class FileDialogKind { Save, Open };

// What the person did in the dialog: the path chosen (already completed by the dialog) and
// the filter pair in use, counted from 1.
struct FileDialogChoice {
    QString path;
    int32_t filterIndex = 1;
};

// The dialogs. True when a file was confirmed and written into the record: the path with
// one closing NUL at the start of lpstrFile, the file's name likewise in lpstrFileTitle, the
// rest of each buffer left as it was. False for a cancel, an invalid record, or a path that
// does not fit in nMaxFile characters with its closing NUL; the record then stays unchanged.
// A name typed without an extension gets lpstrDefExt (its leading dot optional); a chosen
// extension other than lpstrDefExt sets ofn::ExtensionDifferent.
bool GetSaveFileName(OpenFileName& record);
bool GetOpenFileName(OpenFileName& record);

// The display title of a file: 0 and the title with a closing NUL in the buffer's first
// characters; a negative value for a path that names no file; the length needed when the
// buffer is shorter than the title and its NUL.
int32_t GetFileTitle(const QString& path, QString& buffer, uint16_t length);

// Test seams in the manner of "answer the next dialog":
// the backend replaces the asking of the person (nullopt = cancelled); empty restores the
// real QFileDialog.
using FileDialogBackend = std::function<std::optional<FileDialogChoice>(FileDialogKind, const OpenFileName&)>;
void setFileDialogBackend(FileDialogBackend backend);
// The next dialog, and only it, answers with this path as if typed by the person (the
// default extension still applies); an empty text answers Cancel.
void setNextFileName(const QString& path);
// The record the most recent dialog was asked with.
OpenFileName lastFileDialogRecord();

// How the real backend sets up its QFileDialog from a record; exposed for tests.
void configureFileDialog(QFileDialog& dialog, FileDialogKind kind, const OpenFileName& record);
// The 1-based index of the filter the dialog has selected, or `otherwise` when none matches.
int32_t selectedFilterIndex(const QFileDialog& dialog, int32_t otherwise);

}  // namespace platform
