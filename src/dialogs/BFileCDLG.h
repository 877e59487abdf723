#pragma once
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

// Wrappers of the standard open and save file dialogs.
namespace BFileCDLG {

// An optional argument that is either not given, given as a value (read only), or given as
// a variable, which then also receives the result.
template <class T>
class OptionalRef {
public:
    OptionalRef() = default;
    OptionalRef(T value) : value_(std::move(value)) {}
    OptionalRef(T* variable) : variable_(variable)
    {
        if (variable)
            value_ = *variable;
    }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    void give(const T& result) const
    {
        if (variable_)
            *variable_ = result;
    }

private:
    std::optional<T> value_;
    T* variable_ = nullptr;
};

constexpr int32_t kFlagMask = 130847;  // 0x1FF1F: no hook, no template, none of the later flags

// The arguments in their classic order; {} leaves an optional one out:
//   ShowSaveDialog(name, {}, 6, owner, QStringLiteral("Zip Files(*.zip)|*.zip"), {}, {},
//                  QStringLiteral("Browse for destination ZIP"), QStringLiteral(".Zip"));
// FileTitle (default "") and Flags (default 0, masked with kFlagMask) receive results when
// given as variables (&title, &flags). Filter defaults to "All (*.*)| *.*" (description|pattern|...),
// FilterIndex to 1; no Owner, InitDir, DialogTitle or DefExt when left out. DefExt is added to
// a name typed without an extension.
//
// True when the person confirmed a file: FileName becomes its path, FileTitle its title and
// Flags the flags the dialog returned. False when cancelled or when the dialog failed
// (a path longer than 126 characters included): FileName "", FileTitle "", Flags 0.
// Throws platform::Failure before any dialog when FileName or FileTitle exceeds 128 characters.
bool ShowSaveDialog(QString& FileName, OptionalRef<QString> FileTitle = {}, OptionalRef<int32_t> Flags = {},
                    QWidget* Owner = nullptr, std::optional<QString> Filter = {},
                    std::optional<int32_t> FilterIndex = {}, std::optional<QString> InitDir = {},
                    std::optional<QString> DialogTitle = {}, std::optional<QString> DefExt = {});
bool ShowOpenDialog(QString& FileName, OptionalRef<QString> FileTitle = {}, OptionalRef<int32_t> Flags = {},
                    QWidget* Owner = nullptr, std::optional<QString> Filter = {},
                    std::optional<int32_t> FilterIndex = {}, std::optional<QString> InitDir = {},
                    std::optional<QString> DialogTitle = {}, std::optional<QString> DefExt = {});

// Removes every NUL character from the text and returns what is left.
QString StripNulls(QString& text);
// The title under which the platform shows the file; empty when it cannot say.
QString GetTitleFromPath(const QString& path);

}  // namespace BFileCDLG
