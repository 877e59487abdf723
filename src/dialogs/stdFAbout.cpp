/*
 * Builds the about box in code from twip coordinates, then fills it from the application record
 * and the version header. The constructor creates the widgets first, reports the form as loaded
 * and runs Form_Load last, since that writes through the widget pointers. Form_Load makes the box
 * CurrentForm and keeps the former one in PreviousForm; Form_Unload, called from the base class's
 * closeEvent, puts it back. System Info opens a second modal window on top, and OK unloads the
 * box.
 */
#include "dialogs/stdFAbout.h"

#include "common/stdBGenlCommon.h"
#include "dialogs/stdFSysInfo.h"
#include "platform/AutoSizeLabel.h"
#include "platform/ClassicPalette.h"
#include "platform/LineShape.h"
#include "platform/LoadedForms.h"
#include "platform/RectangleShape.h"
#include "platform/TwipLayout.h"
#include "quarno_version.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

using stdBGenlCommon::Guarded;
using stdBGenlCommon::guardedSlot;

namespace {
const QColor kLightGrey = platform::classicGrey();

void fillWith(QWidget* w, const QColor& color)
{
    // Changes one role of a copy of the palette, so the widget's other colours stay. Without
    // autoFillBackground a child widget would let its parent show through instead of painting this
    // colour.
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

platform::RectangleShape* makeShape(QWidget* parent, const char* name, const QRect& geometry, const QColor& color,
                                    int width)
{
    auto* s = new platform::RectangleShape(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setGeometry(geometry);
    s->setBorderColor(color);
    s->setBorderWidth(width);
    return s;
}

QLabel* makeImage(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* img = new QLabel(parent);
    img->setObjectName(QString::fromLatin1(name));
    img->setGeometry(geometry);
    // A pixmap smaller than the label sits in its top left corner rather than being centred.
    img->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return img;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry,
                        const QString& tip)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setFont(twiplayout::font(QStringLiteral("Arial"), 9.6, true));
    b->setToolTip(tip);
    return b;
}

// Takes the main window's icon, or the application's when there is no main window. The label's
// pixel ratio is passed along so the icon stays sharp: a 32 by 32 label at ratio 2 can get a 64 by
// 64 pixmap. An icon without images gives a null pixmap, and the label stays blank.
QPixmap mainFormIcon(const QLabel* image)
{
    const QWidget* main = stdBGenlCommon::MainForm;
    const QIcon icon = main ? main->windowIcon() : QApplication::windowIcon();
    return icon.pixmap(image->size(), image->devicePixelRatioF());
}
}  // namespace

QLabel* stdFAbout::makeLabel(QWidget* parent, const char* name, const QRect& geometry, double points,
                             const QString& caption)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    // Keeps QLabel from guessing at rich text, so a caption with angle brackets shows as typed.
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setFont(twiplayout::font(QStringLiteral("Arial"), points, true));
    fillWith(l, kLightGrey);
    return l;
}

// CustomizeWindowHint with a title but no close button hint leaves the box without a close button.
// No cancel button is set either, so the base class swallows Escape.
stdFAbout::stdFAbout()
    : UnloadingDialog(nullptr,
                      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    using twiplayout::rect;
    setObjectName(QStringLiteral("stdFAbout"));
    setWindowTitle(QStringLiteral("About"));
    setPalette(platform::classicPalette());
    fillWith(this, kLightGrey);
    setFont(twiplayout::font(QStringLiteral("Arial Narrow"), 8.4, true));
    // Only the size of the rectangle is used; the position comes from Form_Load.
    setFixedSize(rect(0, 0, 6984, 5760).size());

    // Shapes first: later siblings stack above them.
    shpBorderOuter = makeShape(this, "shpBorderOuter", rect(36, 48, 6900, 5700), QColor(0, 0, 255), 1);
    shpBorderMiddle = makeShape(this, "shpBorderMiddle", rect(72, 72, 6828, 5652), QColor(255, 255, 0), 2);
    shpBorderInner = makeShape(this, "shpBorderInner", rect(96, 108, 6780, 5580), QColor(0, 0, 192), 1);

    imgLeftIcon = makeImage(this, "imgLeftIcon", rect(315, 600, 480, 480));
    imgRightIcon = makeImage(this, "imgRightIcon", rect(6165, 600, 480, 480));

    // The sunken frame draws the border; a second frame inside it carries the labels, whose
    // coordinates therefore count from that inner frame.
    pbxTitVer = new QFrame(this);
    pbxTitVer->setObjectName(QStringLiteral("pbxTitVer"));
    pbxTitVer->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    pbxTitVer->setGeometry(rect(990, 285, 4920, 1230));
    pbxTitVer->setFont(twiplayout::font(QStringLiteral("Arial"), 8.4, true));
    fillWith(pbxTitVer, kLightGrey);

    // Positions inside a picture box count from the inside of its border.
    pbxTitVerInner = new QFrame(pbxTitVer);
    pbxTitVerInner->setObjectName(QStringLiteral("pbxTitVerInner"));
    // Child geometry counts from the outer edge of the frame, so the border is added here. At 96
    // DPI, 15 twips are 1 pixel, and with the 2 pixel WinPanel border the inner frame lands at 3,
    // 3.
    pbxTitVerInner->setGeometry(rect(15, 15, 4815, 1140).translated(pbxTitVer->contentsRect().topLeft()));
    fillWith(pbxTitVerInner, kLightGrey);

    lblTitle = makeLabel(pbxTitVerInner, "lblTitle", rect(45, 75, 4650, 270), 12, QStringLiteral("Title"));
    lblVersion = makeLabel(pbxTitVerInner, "lblVersion", rect(30, 390, 4680, 210), 8.4, QStringLiteral("Version"));

    lblCompatibility = new platform::AutoSizeLabel(pbxTitVerInner);
    lblCompatibility->setObjectName(QStringLiteral("lblCompatibility"));
    lblCompatibility->setTextFormat(Qt::PlainText);
    lblCompatibility->setGeometry(rect(60, 750, 4620, 225));
    lblCompatibility->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblCompatibility->setFont(twiplayout::font(QStringLiteral("Arial"), 8.4, true));
    fillWith(lblCompatibility, kLightGrey);
    lblCompatibility->setCaption(QStringLiteral("  For Microsoft  Windows 3.1, 3.11, NT and 95  "));

    lblDescription = makeLabel(this, "lblDescription", rect(1005, 1680, 4905, 510), 8.4, QStringLiteral(" "));
    // The label keeps its fixed height, 34 pixels at 96 DPI, so text that wraps beyond it is cut
    // off at the bottom.
    lblDescription->setWordWrap(true);

    linSeparator = new platform::LineShape(this);
    linSeparator->setObjectName(QStringLiteral("linSeparator"));
    // Both ends share the top value 2310, which makes the line horizontal.
    linSeparator->setLine(twiplayout::point(240, 2310), twiplayout::point(6705, 2310), 2);

    cmdSysInfo = makeButton(this, "cmdSysInfo", QStringLiteral("&System Info..."), rect(1635, 5190, 1605, 315),
                            QStringLiteral("Get system information"));
    cmdOK = makeButton(this, "cmdOK", QStringLiteral("OK"), rect(3720, 5190, 1605, 315),
                       QStringLiteral("Return to main application"));
    // OK comes first by Tab and has the focus when the box opens, so Enter closes it.
    setTabOrder(cmdOK, cmdSysInfo);
    cmdOK->setFocus();
    connect(cmdSysInfo, &QPushButton::clicked, this,
            [this] { guardedSlot(QStringLiteral("stdFAbout.CmdSysInfo_Click"), [this] { CmdSysInfo_Click(); }); });
    connect(cmdOK, &QPushButton::clicked, this,
            [this] { guardedSlot(QStringLiteral("stdFAbout.cmdOk_Click"), [this] { cmdOk_Click(); }); });

    // Registered before it is filled, so LoadedForms knows the form while Form_Load runs.
    platform::LoadedForms::formLoaded(this);
    Form_Load();
}

// A box that was closed has been reported by closeEvent already; this call also covers one
// destroyed without closing.
stdFAbout::~stdFAbout() { platform::LoadedForms::formUnloaded(this); }

void stdFAbout::showModal() { runModal(new stdFAbout); }

void stdFAbout::Form_Load()
{
    using namespace stdBGenlCommon;
    Guarded g(QStringLiteral("stdFAbout.Form_Load"));
    g.step([&] {
        // The order matters: with the lines swapped, PreviousForm would be the box itself, and
        // neither the centring below nor Form_Unload would find the window before it. One level is
        // kept, so a further form that did the same would overwrite it.
        PreviousForm = CurrentForm;
        CurrentForm = this;
    });
    g.step([&] { imgLeftIcon->setPixmap(mainFormIcon(imgLeftIcon)); });
    g.step([&] { imgRightIcon->setPixmap(mainFormIcon(imgRightIcon)); });
    g.step([&] { CenterOverPrevFrm(this, PreviousForm); });
    // This and the next two steps replace the placeholder texts set in the constructor.
    g.step([&] { lblDescription->setText(QStringLiteral(QUARNO_COMMENTS)); });
    g.step([&] {
        // A title of "Name" with major 2 and minor 5 reads "Name   2.5"; the minor number is not
        // padded.
        lblTitle->setText(App().title + QStringLiteral("   ") + QString::number(App().major) + QLatin1Char('.')
                          + QString::number(App().minor));
    });
    g.step([&] {
        lblVersion->setText(QStringLiteral("( Revision ") + QString::number(QUARNO_REVISION) + QStringLiteral(" )"));
    });
    g.step([&] {
        SetFormFont(this, QStringLiteral("Arial"), QStringLiteral("MS Sans Serif"), QStringLiteral("Arial Narrow"));
    });
}

void stdFAbout::Form_Unload()
{
    Guarded g(QStringLiteral("stdFAbout.Form_Unload"));
    // Reads the PreviousForm stored by Form_Load, so it is right as long as nothing has changed
    // that variable in between.
    g.step([] { stdBGenlCommon::CurrentForm = stdBGenlCommon::PreviousForm; });
}

void stdFAbout::CmdSysInfo_Click()
{
    Guarded g(QStringLiteral("stdFAbout.CmdSysInfo_Click"));
    // Returns once that window is unloaded; the box stays loaded and CurrentForm meanwhile, so the
    // information window centres over it.
    g.step([] { stdFSysInfo::showModal(); });
}

void stdFAbout::cmdOk_Click()
{
    Guarded g(QStringLiteral("stdFAbout.cmdOk_Click"));
    g.step([&] { platform::LoadedForms::unload(this); });
}
