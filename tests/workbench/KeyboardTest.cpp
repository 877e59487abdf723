#include "Contrast.h"
#include "WorkbenchFixture.h"

#include "platform/PictureBox.h"
#include "toolbar/CActiveTB.h"

#include <QApplication>
#include <QScrollBar>

using testsupport::messageTexts;

namespace {
// Which row a control belongs to, 0 for none.
int rowOf(FQuarnoMain& w, QWidget* c)
{
    for (int i = 1; i <= FQuarnoMain::kRows; ++i)
        if (c == w.ckbxDoZip(i) || c == w.tbxSourcePath(i) || c == w.tbxDestPath(i) || c == w.cmdZip(i))
            return i;
    return 0;
}
}  // namespace

class KeyboardUse : public Workbench {
protected:
    void SetUp() override
    {
        Workbench::SetUp();
        start();
        ASSERT_TRUE(testsupport::activate(w));
        designTop = w->pbScroll()->y();
    }

    // The focused control lies wholly inside the row panel's frame, and the panel sits where the
    // scroll bar's value puts it.
    ::testing::AssertionResult focusShows()
    {
        QWidget* f = QApplication::focusWidget();
        if (!f || f->parentWidget() != w->pbScroll())
            return ::testing::AssertionFailure() << "the focus is not on a row control";
        auto* frame = qobject_cast<QFrame*>(w->pbScroll()->parentWidget());
        const QRect seen = frame->contentsRect();
        const QRect at(f->mapTo(frame, QPoint(0, 0)), f->size());
        if (!seen.contains(at))
            return ::testing::AssertionFailure() << qPrintable(f->objectName()) << " is out of view";
        if (w->pbScroll()->y() != designTop - 11 * w->vscrScroll()->value())
            return ::testing::AssertionFailure() << "the panel does not match the scroll bar";
        return ::testing::AssertionSuccess();
    }

    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
        QApplication::processEvents();
    }

    int designTop = 0;
};

TEST_F(KeyboardUse, TabFromRowFifteenOnScrollsEachRowIntoViewAndShiftTabBack)
{
    w->cmdZip(15)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(w->vscrScroll()->value(), 0) << "row 15 shows without scrolling";
    for (int i = 0; i < 4 * 5; ++i) {
        press(Qt::Key_Tab);
        EXPECT_EQ(rowOf(*w, QApplication::focusWidget()), 16 + i / 4);
        ASSERT_TRUE(focusShows()) << "step " << i;
    }
    // No further than needed: one step less would cut row 20 off.
    auto* frame = qobject_cast<QFrame*>(w->pbScroll()->parentWidget());
    const int bottom = w->cmdZip(20)->mapTo(frame, QPoint(0, w->cmdZip(20)->height() - 1)).y();
    EXPECT_GT(bottom + 11, frame->contentsRect().bottom());

    // Back up from the bottom to the top.
    for (int row = 20; row >= 1; --row) {
        for (int c = 0; c < 4; ++c) {
            ASSERT_TRUE(focusShows()) << row;
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), w->tbxPkPath());
    EXPECT_EQ(w->vscrScroll()->value(), 0);
}

TEST_F(KeyboardUse, TypingAfterTabLandsInTheFieldOnScreen)
{
    w->cmdZip(15)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->tbxSourcePath(16));
    QTest::keyClicks(w->tbxSourcePath(16), "/data");
    EXPECT_EQ(w->tbxSourcePath(16)->text(), "/data");
    EXPECT_TRUE(focusShows());
}

TEST_F(KeyboardUse, AClickOrAScrollByMouseMovesNothingByItself)
{
    // Row 20 half hidden at the bottom: a click into it keeps the panel still.
    QTest::mouseClick(w->tbxSourcePath(20), Qt::LeftButton, Qt::NoModifier, QPoint(5, 2));
    EXPECT_EQ(QApplication::focusWidget(), w->tbxSourcePath(20));
    EXPECT_EQ(w->vscrScroll()->value(), 0);
    // Scrolled away from the field by the bar, the focus stays and so does the panel.
    w->vscrScroll()->setValue(13);
    w->tbxSourcePath(1)->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(w->vscrScroll()->value(), 13);
    // Only the keyboard then brings it back.
    press(Qt::Key_Tab);
    EXPECT_TRUE(focusShows());
    EXPECT_EQ(w->vscrScroll()->value(), 0);
}

TEST_F(KeyboardUse, TabReachesTheToolbarAndDrivesItsFourCommands)
{
    // The bar comes after the last row and before the zipper field.
    w->cmdZip(20)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->pbActiveTB());
    EXPECT_EQ(w->atbActiveTB()->KeyboardButton(), 1);

    w->ckbxDoZip(3)->setCheckState(Qt::Unchecked);
    press(Qt::Key_Space);
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(w->ckbxDoZip(i)->isChecked()) << i;
    press(Qt::Key_Right);
    press(Qt::Key_Return);
    for (int i = 1; i <= 20; ++i)
        ASSERT_FALSE(w->ckbxDoZip(i)->isChecked()) << i;
    press(Qt::Key_Right);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    press(Qt::Key_End);
    press(Qt::Key_Space);
    EXPECT_EQ(messageTexts(),
              (QStringList {"Nothing to zip.  Select one or more rows and click on zip selected again.",
                            "Put cursor on a source, destination, or PkZip path, and try browse again."}));
    EXPECT_EQ(QApplication::focusWidget(), w->pbActiveTB()) << "the keys stay on the bar";

    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->tbxPkPath());
    EXPECT_EQ(w->atbActiveTB()->KeyboardButton(), 0);
}

// The bar holds the focus from the start, before any key, and shows it with a dotted mark inside
// the button the keys act on, dark on the grey face.
TEST_F(KeyboardUse, TheStripShowsItsFocusFromTheStartAndTheKeyboardItsHighlight)
{
    platform::PictureBox* strip = w->pbActiveTB();
    ASSERT_EQ(QApplication::focusWidget(), strip);
    EXPECT_EQ(w->atbActiveTB()->FocusButton(), 1);
    EXPECT_EQ(w->atbActiveTB()->KeyboardButton(), 0);
    const QImage shot = strip->grab().toImage();
    EXPECT_EQ(shot.pixel(5, 5), qRgb(0, 0, 0)) << "the dotted mark";
    EXPECT_EQ(shot.pixel(6, 5), qRgb(192, 192, 192));
    EXPECT_GE(contrast::ratio(shot.pixel(5, 5), shot.pixel(6, 5)), 3.0);
    EXPECT_EQ(shot.pixel(4, 4), qRgb(192, 192, 192)) << "no highlight without the keyboard";

    w->tbxSourcePath(2)->setFocus(Qt::MouseFocusReason);
    const QImage plain = strip->image().copy();
    EXPECT_EQ(plain.pixel(5, 5), qRgb(192, 192, 192)) << "the mark leaves with the focus";
    // A click on the bar beside the buttons takes the focus and shows the mark alone.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(200, 16));
    ASSERT_EQ(QApplication::focusWidget(), strip);
    EXPECT_EQ(strip->image().pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(strip->image().pixel(4, 4), qRgb(192, 192, 192));

    w->tbxPkPath()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(strip->image(), plain);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), strip);
    EXPECT_EQ(strip->image().pixel(5, 5), qRgb(0, 0, 0)) << "the dotted mark";
    EXPECT_EQ(strip->image().pixel(4, 4), qRgb(255, 255, 255)) << "button 1 raised";
    press(Qt::Key_Tab);
    EXPECT_EQ(strip->image(), plain);
}

TEST_F(KeyboardUse, ShortcutsRunTheCommandsFromAFieldAndLeaveItsEditingAlone)
{
    PathField* field = w->tbxSourcePath(5);
    field->setFocus(Qt::MouseFocusReason);
    field->setText("/data/in");
    field->selectAll();

    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    for (int i = 1; i <= 20; ++i)
        ASSERT_FALSE(w->ckbxDoZip(i)->isChecked()) << i;
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(messageTexts().size(), 1);
    press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(w->ckbxDoZip(i)->isChecked()) << i;

    EXPECT_EQ(QApplication::focusWidget(), field) << "the focus comes back";
    EXPECT_EQ(field->text(), "/data/in");
    EXPECT_EQ(field->selectedText(), "/data/in");
    // Leaving the field for the command remembered it, as a press on the strip does.
    EXPECT_EQ(w->LastPathField(), field);
    EXPECT_EQ(setting("SPTH", "5"), "/data/in");

    // The field's own keys are still its own.
    field->setCursorPosition(1);
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "/data/in");
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(w->ckbxDoZip(i)->isChecked()) << i;
}
