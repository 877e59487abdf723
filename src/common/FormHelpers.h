#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace stdBGenlCommon {

struct CommonState;

// A program-wide window reference, kept in the current common state; it reads and assigns as
// the QPointer it stands for, and like it forgets a window that is destroyed.
class FormRef {
public:
    using Slot = QPointer<QWidget> CommonState::*;
    explicit constexpr FormRef(Slot slot) : slot_(slot) {}
    FormRef(const FormRef&) = delete;
    // Assigns the window the other reference holds, not the reference itself.
    FormRef& operator=(const FormRef& other) { return *this = other.data(); }
    FormRef& operator=(QWidget* form);
    QWidget* data() const;
    operator QWidget*() const { return data(); }

private:
    Slot slot_;
};

// Program-wide window references.
extern FormRef MainForm;
extern FormRef CurrentForm;
extern FormRef PreviousForm;

bool IsLoaded(const QWidget* form);
// Closes every loaded window, the most recently loaded first.
void UnloadAllForms();

// Moves the window (in twips) so that it is centred over the reference window.
void CenterOverPrevFrm(QWidget* form, QWidget* reference);
// One coordinate of the centre CenterOverPrevFrm aims at, in twips: the edge plus half the extent.
// Throws Failure (overflow) when a centre does not fit in 16 signed bits.
int16_t centreCoordinate(double edge, double extent);

void SetFormFont(QWidget* form, const QString& first, const QString& second, const QString& third);

// Font lists: position 0 stays empty; names from position 1.
struct FontLists {
    QStringList screen;
    QStringList printer;
    int16_t duplicateCount = 0;
};
const FontLists& fontLists();
void LoadFontLists();
// Test seams for the two font sources; a source that throws is a failure for the caller.
void setScreenFontSource(std::function<QStringList()> source);
void setPrinterFontSource(std::function<QStringList()> source);

}  // namespace stdBGenlCommon
