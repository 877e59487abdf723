/*
 * Shows the facts of the shared stdCSystem as two multi-line labels, captions and values, that
 * match line by line. The constructor creates the widgets, and Form_Load then sets both texts,
 * applies the fonts and fits the window to the result. ShowSystem must produce its lines in the
 * order of the caption table, because the accessibility code pairs them by index too. OK, Enter
 * and Escape all go through the OK button's click.
 */
#include "dialogs/stdFSysInfo.h"

#include "common/stdBGenlCommon.h"
#include "dialogs/SysInfoAccessible.h"
#include "dialogs/stdCSystem.h"
#include "platform/AutoSizeLabel.h"
#include "platform/Failure.h"
#include "platform/LoadedForms.h"
#include "platform/TwipLayout.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

using stdBGenlCommon::Guarded;
using stdBGenlCommon::guardedSlot;

namespace {
// Must stay equal to the separator that the accessibility code splits on; otherwise it would see
// each column as one line.
const QString kLineEnd = QStringLiteral("\r\n");

QString yesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

// The folder without its closing separator; an empty folder text cannot be cut.
QString withoutLastCharacter(QString (*routine)())
{
    const QString text = routine();
    const qsizetype length = routine().size();
    // A length of 0 would ask for left(-1), which returns the text whole without complaint;
    // throwing makes the failure known to the guard. The text "/usr/" becomes "/usr", and a single
    // "/" becomes empty.
    if (length < 1)
        throw platform::Failure(platform::err::InvalidCall);
    return text.left(length - 1);
}
}  // namespace

stdFSysInfo::stdFSysInfo()
    : UnloadingDialog(nullptr,
                      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    // Comes before anything can ask for this window's accessible interface, because Qt caches the
    // interface it gets first.
    installSysInfoAccessibility();
    setObjectName(QStringLiteral("stdFSysInfo"));
    // QDialog::exec() honours this by deleting the window before it returns, so runModal finds its
    // pointer null and leaves the form alone.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("System Information"));
    setFont(twiplayout::font(QStringLiteral("Arial"), 8.4, false));
    setFixedSize(twiplayout::rect(0, 0, 4548, 3204).size());

    lblTitles = new platform::AutoSizeLabel(this);
    lblTitles->setObjectName(QStringLiteral("lblTitles"));
    lblTitles->setTextFormat(Qt::PlainText);
    lblTitles->move(twiplayout::point(285, 105));
    lblTitles->setCaption(QStringLiteral("lblTitles"));

    lblData = new platform::AutoSizeLabel(this);
    lblData->setObjectName(QStringLiteral("lblData"));
    lblData->setTextFormat(Qt::PlainText);
    lblData->move(twiplayout::point(1845, 120));
    lblData->setCaption(QStringLiteral("lblData"));

    cmdOk = new QPushButton(QStringLiteral("OK"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(twiplayout::rect(3315, 2640, 1035, 375));
    cmdOk->setFont(twiplayout::font(QStringLiteral("Arial"), 9.6, true));
    cmdOk->setToolTip(QStringLiteral("Return to main program"));
    cmdOk->setDefault(true);
    // With the default set above, Enter and Escape end in the same click handler.
    setCancelButton(cmdOk);
    connect(cmdOk, &QPushButton::clicked, this,
            [this] { guardedSlot(QStringLiteral("stdFSysInfo.cmdOk_Click"), [this] { cmdOk_Click(); }); });

    platform::LoadedForms::formLoaded(this);
    Form_Load();
}

// Also reports a window that exec() deletes after it was merely hidden, where closeEvent never
// ran.
stdFSysInfo::~stdFSysInfo() { platform::LoadedForms::formUnloaded(this); }

void stdFSysInfo::showModal() { runModal(new stdFSysInfo); }

void stdFSysInfo::Form_Load()
{
    Guarded g(QStringLiteral("stdFSysInfo.Form_Load"));
    g.step([&] { setWindowIcon(QIcon()); });
    // This window does not make itself CurrentForm, so CurrentForm is still the one that was
    // current when it was opened.
    g.step([&] { stdBGenlCommon::CenterOverPrevFrm(this, stdBGenlCommon::CurrentForm); });
    g.step([&] {
        // Eleven captions in the order of the lines from ShowSystem. Adding, removing or moving
        // one needs the same change there, or values stand beside the wrong caption.
        static const char* const captions[] = {
            "Free Memory:",       "Free Resources:", "Windows Version:", "MS-DOS Version:", "Coprocessor:",
            "Under 32-bit:",      "Paging:",         "Processor: ",      "Mode: ",          "Windows Directory: ",
            "System Directory: ",
        };
        QString text;
        for (const char* caption : captions)
            text += QString::fromLatin1(caption) + kLineEnd;
        lblTitles->setCaption(text);
    });
    g.step([&] { lblData->setCaption(ShowSystem()); });
    g.step([&] {
        stdBGenlCommon::SetFormFont(this, QStringLiteral("Arial"), QStringLiteral("MS Sans Serif"),
                                    QStringLiteral("Arial Narrow"));
    });
    // Last, because it measures the labels, whose sizes depend on the texts and fonts set in the
    // steps before.
    g.step([&] { fitValuesColumn(); });
}

// Builds the values column piece by piece: two lines from the first step, one from the second, six
// from the third and two from the last, eleven in all. A figure whose own guard caught a failure
// still fills its line with 0 or an empty text, which keeps the later lines in place.
QString stdFSysInfo::ShowSystem()
{
    QString text;
    Guarded g(QStringLiteral("stdFSysInfo.ShowSystem"));
    const stdCSystem& sys = stdCSystem::shared();
    // Each figure is read in a statement of its own: the order of reads (and so of any
    // reports) is the order of the lines.
    g.step([&] {
        const int64_t freeMemory = sys.FreeMemory();
        const int32_t freeResources = sys.FreeResources();
        // Ends without a line end; the next step supplies it before the version. The start of the
        // text thus reads 1024 KB, 63%, 5.1 on three lines.
        text = QString::number(freeMemory) + QStringLiteral(" KB") + kLineEnd + QString::number(freeResources)
            + QStringLiteral("%");
    });
    g.step([&] {
        text += kLineEnd + QString::number(sys.WinMajor()) + QLatin1Char('.') + QString::number(sys.WinMinor())
            + kLineEnd;
    });
    g.step([&] {
        text += QString::number(sys.DosMajor()) + QLatin1Char('.') + QString::number(sys.DosMinor()) + kLineEnd
            + yesNo(sys.HasCoprocessor()) + kLineEnd + yesNo(sys.IsUnder32()) + kLineEnd + yesNo(sys.HasPaging())
            + kLineEnd + sys.Processor() + kLineEnd + sys.Mode() + kLineEnd;
    });
    g.step([&] {
        // Both are read before either is added, so a folder that cannot be cut adds neither line.
        const QString windowsDir = withoutLastCharacter(&stdBGenlCommon::GetWindowsDir);
        const QString systemDir = withoutLastCharacter(&stdBGenlCommon::GetWindowsSysDir);
        text += windowsDir + kLineEnd + systemDir + kLineEnd;
    });
    return text;
}

void stdFSysInfo::fitValuesColumn()
{
    // A substituted font may be wider than the design's: keep the values clear of the captions.
    if (lblTitles->geometry().right() >= lblData->x())
        lblData->move(lblTitles->geometry().right() + 1, lblData->y());

    // Widen for a value line that would run past the edge, keeping the right margin of OK.
    const int margin = width() - cmdOk->geometry().right() - 1;
    // The width that leaves the same margin beside the values as beside OK. In a window 303 wide
    // with OK ending at 289 the margin is 13; values ending at 339 then want 353, which is 50
    // more.
    int wanted = lblData->geometry().right() + 1 + margin;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    // Zero or less means the values fit or the screen allows no more; the window is never made
    // narrower.
    const int extra = wanted - width();
    if (extra <= 0)
        return;
    setFixedWidth(width() + extra);
    // Moves OK by the full growth, so its distance from the right edge stays as it was.
    cmdOk->move(cmdOk->x() + extra, cmdOk->y());
    // The client area's position: the frame may not be known yet.
    setGeometry(geometry().translated(-(extra / 2), 0));
}

void stdFSysInfo::cmdOk_Click()
{
    Guarded g(QStringLiteral("stdFSysInfo.cmdOk_Click"));
    // Leads to closeEvent when the form closes; nothing of the form is used after this call.
    g.step([&] { platform::LoadedForms::unload(this); });
}
