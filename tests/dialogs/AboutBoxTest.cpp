/*
 * Checks the About box: its texts, icons and layout, and how it behaves as a modal window. It
 * reuses the SysInfoTest fixture, which supplies a fake machine, a visible main window and a
 * watchdog for dialogs left open. Layout tests build the box without showing it. Modal tests first
 * arm onNextModal and then call showModal; the armed action runs while the box is open and must
 * close it, and the checks after showModal look at the state left behind.
 */
#include "SysInfoFixture.h"

#include "dialogs/stdFAbout.h"
#include "dialogs/stdFSysInfo.h"
#include "platform/AutoSizeLabel.h"
#include "platform/LoadedForms.h"
#include "platform/Screen.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {
// Centres agree within the rounding of twips to whole pixels, plus half the window frame's
// extra size: the frame is not known yet when a window centres itself before it is shown.
void expectCentredOver(const QWidget* w, const QWidget* reference)
{
    // QRectF keeps half pixels, which the integer centre of a QRect would lose.
    const QPointF c = QRectF(w->frameGeometry()).center();
    const QPointF r = QRectF(reference->frameGeometry()).center();
    // A window without a frame may be off by 1.5 pixels; a frame that adds 8 pixels to the width
    // raises that to 8 / 2 + 1.5 = 5.5.
    const double dx = (w->frameGeometry().width() - w->width()) / 2.0 + 1.5;
    const double dy = (w->frameGeometry().height() - w->height()) / 2.0 + 1.5;
    EXPECT_NEAR(c.x(), r.x(), dx) << w->objectName().toStdString();
    EXPECT_NEAR(c.y(), r.y(), dy) << w->objectName().toStdString();
}
}  // namespace

using AboutBoxTest = SysInfoTest;

TEST_F(AboutBoxTest, ShowsTheVersionRecord)
{
    // The box is never shown in this test, so its texts must be in place once the constructor
    // returns.
    std::unique_ptr<stdFAbout> box(new stdFAbout);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About"));
    // The form of the version record, whatever the version: exactly three blanks after the title.
    const QRegularExpression title(QStringLiteral("^Quarno   \\d+\\.\\d+$")),
        revision(QStringLiteral("^\\( Revision \\d+ \\)$"));
    EXPECT_TRUE(title.match(box->lblTitle->text()).hasMatch()) << box->lblTitle->text().toStdString();
    EXPECT_TRUE(revision.match(box->lblVersion->text()).hasMatch()) << box->lblVersion->text().toStdString();
    EXPECT_EQ(box->lblCompatibility->text(), QStringLiteral("  For Microsoft  Windows 3.1, 3.11, NT and 95  "));
    EXPECT_EQ(box->lblDescription->text(), QStringLiteral("For mass production ZIPping"));
    EXPECT_EQ(box->cmdSysInfo->text(), QStringLiteral("&System Info..."));
    EXPECT_EQ(box->cmdOK->text(), QStringLiteral("OK"));
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST_F(AboutBoxTest, CompatibilityLineKeepsItsLeftEdgeAndFitsItsText)
{
    std::unique_ptr<stdFAbout> box(new stdFAbout);
    const QLabel* l = box->lblCompatibility;
    // At 96 DPI a pixel is 15 twips, so 60 twips put the label 4 pixels from the left.
    EXPECT_EQ(l->x(), platform::twipsToPixels(60));
    EXPECT_EQ(l->width(), l->sizeHint().width());
}

TEST_F(AboutBoxTest, BothIconsAreTheMainWindowsIcon)
{
    QPixmap red(32, 32);
    red.fill(Qt::red);
    // Set before the box is built, because the unshown box must already have its icons when the
    // constructor ends.
    mainWindow->setWindowIcon(QIcon(red));
    std::unique_ptr<stdFAbout> box(new stdFAbout);
    for (const QLabel* img : {box->imgLeftIcon, box->imgRightIcon}) {
        const QImage shown = img->pixmap().toImage();
        ASSERT_FALSE(shown.isNull());
        // Sampling the middle keeps the check independent of the size at which the icon is drawn.
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    }
}

TEST_F(AboutBoxTest, CurrentFormIsTheBoxWhileOpenAndTheMainWindowAfter)
{
    QPointer<stdFAbout> seen;
    // Armed before showModal, since the action has to run while the box is open. The QPointer
    // outlives the box and turns null when it is destroyed, which is how the test tells destroyed
    // from hidden.
    onNextModal([&](QWidget* shown) {
        seen = shownAs<stdFAbout>(shown);
        if (!seen)
            return;
        EXPECT_EQ(stdBGenlCommon::CurrentForm, seen.data());
        EXPECT_EQ(stdBGenlCommon::PreviousForm, mainWindow.get());
        expectCentredOver(seen, mainWindow.get());
        QTest::mouseClick(seen->cmdOK, Qt::LeftButton);
    });
    stdFAbout::showModal();
    testsupport::pumpEvents();
    EXPECT_TRUE(seen.isNull());
    EXPECT_EQ(stdBGenlCommon::CurrentForm, mainWindow.get());
    EXPECT_EQ(stdBGenlCommon::PreviousForm, mainWindow.get());
    EXPECT_EQ(platform::LoadedForms::count(), 0);
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST_F(AboutBoxTest, SystemInfoOpensCentredOverTheBoxAndReturnsToIt)
{
    bool sysInfoSeen = false;
    onNextModal([&](QWidget* shown) {
        auto* box = shownAs<stdFAbout>(shown);
        if (!box)
            return;
        // Armed while the box is the active modal window, so the poll takes the box as its
        // starting point, ignores it and waits for the window that opens on top.
        onNextModal([&, box](QWidget* inner) {
            sysInfoSeen = qobject_cast<stdFSysInfo*>(inner) != nullptr;
            expectCentredOver(inner, box);
            // The System Information window does not take over CurrentForm; the box keeps it
            // throughout.
            EXPECT_EQ(stdBGenlCommon::CurrentForm, box);
            inner->close();
        });
        QTest::mouseClick(box->cmdSysInfo, Qt::LeftButton);
        testsupport::pumpEvents();
        // The inner action has closed its window by now, so the box must be the active modal
        // window again and still able to take the click on OK.
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        EXPECT_EQ(stdBGenlCommon::CurrentForm, box);
        QTest::mouseClick(box->cmdOK, Qt::LeftButton);
    });
    stdFAbout::showModal();
    EXPECT_TRUE(sysInfoSeen);
    EXPECT_EQ(stdBGenlCommon::CurrentForm, mainWindow.get());
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST_F(AboutBoxTest, OnlyOkClosesTheBox)
{
    std::unique_ptr<stdFAbout> probe(new stdFAbout);
    EXPECT_FALSE(probe->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(probe->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(probe->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    probe.reset();
    // The probe was built and destroyed without showModal, so CurrentForm is put back by hand and
    // the second half starts from the main window.
    stdBGenlCommon::CurrentForm = mainWindow.get();

    // Escape leaves the box open; OK has the focus when it opens, Tab reaches System Info and
    // comes back to OK, and Enter then closes the box.
    QPointer<stdFAbout> seen;
    bool openAfterEscape = false;
    QStringList focusPath;
    onNextModal([&](QWidget* shown) {
        seen = shownAs<stdFAbout>(shown);
        if (!seen)
            return;
        // Key handling depends on the active window. A failure is recorded without returning, so
        // that the keys below still get the chance to close the box.
        if (!testsupport::activate(seen))
            ADD_FAILURE() << "the box did not become the active window";
        QTest::keyClick(seen, Qt::Key_Escape);
        // Noted now and checked later, because the box no longer exists after showModal.
        openAfterEscape = seen->isVisible();
        // Falls back to the box itself when nothing has the focus, so the key clicks never receive
        // a null widget.
        const auto focused = [&]() -> QWidget* { return seen->focusWidget() ? seen->focusWidget() : seen.data(); };
        // Three names but only two Tabs: the focus is noted before each Tab and once after the
        // last, so Enter goes to the widget noted third, which should be OK.
        for (int i = 0; i < 3; ++i) {
            focusPath << focused()->objectName();
            if (i < 2)
                QTest::keyClick(focused(), Qt::Key_Tab);
        }
        QTest::keyClick(focused(), Qt::Key_Return);
    });
    stdFAbout::showModal();
    testsupport::pumpEvents();
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(focusPath, (QStringList {"cmdOK", "cmdSysInfo", "cmdOK"}));
    EXPECT_TRUE(seen.isNull());
    EXPECT_EQ(stdBGenlCommon::CurrentForm, mainWindow.get());
}
