/*
 * Keeps the program-wide window references, finds, unloads and centres windows, changes their font
 * family and builds the font name lists. The references, lists and font sources live in
 * CommonState and are looked up through CommonState::current() at each use. IsLoaded,
 * UnloadAllForms and CenterOverPrevFrm work in Guarded steps, so a step that throws is reported
 * and the next one still runs. LoadFontLists has no such guard: what a font source throws reaches
 * its caller.
 */
#include "common/FormHelpers.h"

#include "common/CommonState.h"
#include "common/ErrorReport.h"
#include "platform/Failure.h"
#include "platform/LoadedForms.h"
#include "platform/Placement.h"
#include "platform/Screen.h"
#include "platform/TwipLayout.h"

#include <QFontDatabase>
#include <QRectF>

#include <cmath>
#include <limits>

namespace stdBGenlCommon {

// Each reference holds only a member pointer, so it follows whichever state is current when it is
// read or assigned.
FormRef MainForm(&CommonState::mainForm);
FormRef CurrentForm(&CommonState::currentForm);
FormRef PreviousForm(&CommonState::previousForm);

FormRef& FormRef::operator=(QWidget* form)
{
    CommonState::current().*slot_ = form;
    return *this;
}

QWidget* FormRef::data() const { return (CommonState::current().*slot_).data(); }

namespace {

QStringList systemScreenFonts() { return QFontDatabase::families(); }

QStringList systemPrinterFonts()
{
    // The desktop build has no printing support, which counts as having no printer.
    throw platform::Failure(platform::err::PrinterInfo);
}

// Rounds to a whole number first, then halves towards zero: 4815 gives 2407 and -5 gives -2.
long long halfDown(double v) { return platform::roundHalfEven(v) / 2; }
}  // namespace

// Compares addresses only, without looking into the form; null is never found.
bool IsLoaded(const QWidget* form)
{
    bool result = false;
    Guarded g(QStringLiteral("stdBGenlCommon.IsLoaded"));
    g.step([&] {
        const int n = platform::LoadedForms::count();
        for (int i = 0; i < n; ++i)
            if (platform::LoadedForms::at(i) == form && form)
                result = true;
    });
    return result;
}

void UnloadAllForms()
{
    Guarded g(QStringLiteral("stdBGenlCommon.UnloadAllForms"));
    int n = 0;
    g.step([&] { n = platform::LoadedForms::count(); });
    // Counting down keeps the lower positions valid as windows go. The count is read again in case
    // one unload removes several: if 5 windows become 3 after position 4, position 3 is skipped
    // and 2 comes next.
    for (int i = n - 1; i >= 0; --i) {
        if (platform::LoadedForms::count() <= i)
            continue;
        g.step([&] { platform::LoadedForms::unload(platform::LoadedForms::at(i)); });
    }
}

int16_t centreCoordinate(double edge, double extent)
{
    // Edge 100 and extent 4815 give 100 + 2407 = 2507. The range is tested before the cast to 16
    // bits: 32767 passes, 32768 throws.
    const double centre = edge + static_cast<double>(halfDown(extent));
    const long long rounded = platform::roundHalfEven(centre);
    if (rounded < std::numeric_limits<int16_t>::min() || rounded > std::numeric_limits<int16_t>::max())
        throw platform::Failure(platform::err::Overflow);
    return static_cast<int16_t>(rounded);
}

void CenterOverPrevFrm(QWidget* form, QWidget* reference)
{
    Guarded g(QStringLiteral("stdBGenlCommon.CenterOverPrevFrm"));
    int16_t cx = 0;
    int16_t cy = 0;
    auto refRect = [&] {
        if (!reference)
            throw platform::Failure(platform::err::ObjectNotSet);
        const QRect r = reference->frameGeometry();
        return QRectF(platform::pixelsToTwips(r.x()), platform::pixelsToTwips(r.y()),
                      platform::pixelsToTwips(r.width()), platform::pixelsToTwips(r.height()));
    };
    // Each coordinate has its own step, so a failure in one leaves it at 0 while the other is
    // still worked out. The move below runs in either case.
    g.step([&] {
        const QRectF r = refRect();
        cx = centreCoordinate(r.left(), r.width());
    });
    g.step([&] {
        const QRectF r = refRect();
        cy = centreCoordinate(r.top(), r.height());
    });
    g.step([&] {
        if (!form)
            throw platform::Failure(platform::err::ObjectNotSet);
        // Before its first showing the window has no frame yet: count the one it is going to get.
        const QSize f = form->size().grownBy(platform::expectedFrameMargins(form));
        // A centre of 2507 and a frame 3000 twips wide give a left edge of 2507 - 1500 = 1007.
        const double left = static_cast<double>(cx - halfDown(platform::pixelsToTwips(f.width())));
        const double top = static_cast<double>(cy - halfDown(platform::pixelsToTwips(f.height())));
        platform::moveFrameTo(form, twiplayout::point(left, top));
    });
}

void SetFormFont(QWidget* form, const QString& first, const QString& second, const QString& third)
{
    if (!form)
        return;
    // A family the font database does not list counts as refused.
    const QStringList families = QFontDatabase::families();
    const QFont before = form->font();
    QString chosen = first;
    if (!families.contains(first)) {
        chosen = second;
        if (!families.contains(second))
            chosen = third;
    }
    // When none of the three families is listed, the present one is kept.
    QFont f = before;
    if (families.contains(chosen))
        f.setFamilies({chosen});
    f.setPointSizeF(before.pointSizeF());
    f.setBold(before.bold());
    form->setFont(f);
    const bool usable = families.contains(chosen);
    // The search covers children at every depth; each keeps its own size and boldness.
    for (QWidget* child : form->findChildren<QWidget*>()) {
        QFont cf = child->font();
        const qreal size = cf.pointSizeF();
        const bool bold = cf.bold();
        if (usable)
            cf.setFamilies({chosen});
        cf.setPointSizeF(size);
        cf.setBold(bold);
        child->setFont(cf);
    }
}

const FontLists& fontLists() { return CommonState::current().fonts; }

void LoadFontLists()
{
    FontLists& fonts = CommonState::current().fonts;
    const QStringList screen
        = CommonState::current().screenFonts ? CommonState::current().screenFonts() : systemScreenFonts();
    fonts.screen = QStringList(screen.size() + 1);
    for (qsizetype i = 0; i < screen.size(); ++i)
        fonts.screen[i + 1] = screen[i];

    // Emptied before the source is asked, so that a source that throws leaves no names from an
    // earlier load. The screen list is already filled by then.
    fonts.printer.clear();
    fonts.duplicateCount = 0;
    const QStringList printer
        = CommonState::current().printerFonts ? CommonState::current().printerFonts() : systemPrinterFonts();
    fonts.printer = QStringList(printer.size() + 1);
    for (qsizetype i = 0; i < printer.size(); ++i) {
        const QString& name = printer[i];
        bool repeat = false;
        // Names are packed as repeats are found: A, B, A, C puts A at 1 and B at 2, counts the
        // second A, and puts C at 3 + 1 - 1 = 3. The resize below then leaves 4 entries, the empty
        // one included.
        for (qsizetype j = 1; j <= i; ++j) {
            if (fonts.printer[j] == name) {
                repeat = true;
                ++fonts.duplicateCount;
            }
        }
        if (!repeat)
            fonts.printer[i + 1 - fonts.duplicateCount] = name;
    }
    fonts.printer.resize(printer.size() + 1 - fonts.duplicateCount);
}

void setScreenFontSource(std::function<QStringList()> source)
{
    // An empty function brings back the system's own list.
    CommonState::current().screenFonts = std::move(source);
}
void setPrinterFontSource(std::function<QStringList()> source)
{
    CommonState::current().printerFonts = std::move(source);
}

}  // namespace stdBGenlCommon
