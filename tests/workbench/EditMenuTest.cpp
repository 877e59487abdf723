/*
 * Drives the Edit menu's delete, copy and paste items against the path fields, both by triggering
 * the actions and by their shortcut keys. The items work on whichever control has the focus, so a
 * test first activates the window and focuses its target, then sets text, caret or selection, and
 * only then triggers. Results are read from the field, the clipboard or the stored settings.
 */
#include "WorkbenchFixture.h"

#include "workbench/PathField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

class EditMenu : public Workbench {
protected:
    // Finds the action by its object name and gives null for an unknown one, so the names here
    // must match those set in the window.
    QAction* item(const char* name) { return w->findChild<QAction*>(name); }
    // The window has to be active before a widget in it can really hold the focus. A failed
    // assertion leaves just this helper, not the calling test.
    void focus(QWidget* wdg)
    {
        ASSERT_TRUE(testsupport::activate(w));
        wdg->setFocus();
        QApplication::processEvents();
    }
};

TEST_F(EditMenu, DeleteEditsTheFocusedTextBoxAndCtrlZUndoesIt)
{
    start();
    PathField* box = w->tbxSourcePath(1);
    focus(box);
    // A selStart of -1 means no selection. With the caret at 2 in "abcdef" the "c" goes, leaving
    // "abdef" and the caret where it was.
    const struct {
        int cursor, selStart, selLength;
        QString after;
        int cursorAfter;
    } cases[] = {
        {0, 2, 2, "abef", 2},  // a selection is removed, the caret where it began
        {2, -1, 0, "abdef", 2},  // the character after the caret
        {6, -1, 0, "abcdef", 6},  // caret at the end: nothing
        {0, -1, 0, "bcdef", 0},
    };
    for (const auto& c : cases) {
        box->setText("abcdef");
        // Comes before the selection, because placing the caret would clear one.
        box->setCursorPosition(c.cursor);
        if (c.selStart >= 0)
            box->setSelection(c.selStart, c.selLength);
        item("mnuDelete")->trigger();
        EXPECT_EQ(box->text(), c.after);
        EXPECT_EQ(box->cursorPosition(), c.cursorAfter);
        // Nothing deleted is lost: Ctrl+Z brings it back.
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(box->text(), "abcdef");
    }
}

TEST_F(EditMenu, DeleteRemovesAWholeCharacterAsTheUserSeesIt)
{
    start();
    PathField* box = w->tbxSourcePath(4);
    focus(box);
    // Offsets count UTF-16 units, and the character to delete starts at 3, after "/a/". The flag
    // takes four units and the family eight, yet one Delete must remove all of them and leave the
    // caret at 3.
    const struct {
        const char* what;
        QString text;
        QString after;
    } cases[] = {
        {"an emoji (two UTF-16 units)", QStringLiteral("/a/\U0001F600b"), "/a/b"},
        {"e with a combining acute accent", QStringLiteral("/a/e\u0301b"), "/a/b"},
        {"a flag (two regional indicators)", QStringLiteral("/a/\U0001F1E9\U0001F1EAb"), "/a/b"},
        {"a family joined by zero-width joiners", QStringLiteral("/a/\U0001F469\u200D\U0001F469\u200D\U0001F467b"),
         "/a/b"},
        {"a thumb with a skin tone", QStringLiteral("/a/\U0001F44D\U0001F3FDb"), "/a/b"},
        {"a plain letter", "/a/xb", "/a/b"},
        {"the emoji last in the text", QStringLiteral("/a/\U0001F600"), "/a/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box->setText(c.text);
        box->setCursorPosition(3);
        item("mnuDelete")->trigger();
        EXPECT_EQ(box->text(), c.after);
        EXPECT_EQ(box->cursorPosition(), 3);
    }
    // What is left is stored as it is: no half character becomes "?".
    box->setText(QStringLiteral("/\U0001F600\U0001F601/"));
    box->setCursorPosition(1);
    item("mnuDelete")->trigger();
    // Leaving the field is what stores its text, so the focus moves on before the setting is read.
    w->tbxDestPath(4)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(setting("SPTH", "4"), QStringLiteral("/\U0001F601/"));
}

TEST_F(EditMenu, DelKeyReachesTheMenuItemFromATextBox)
{
    start();
    PathField* box = w->tbxDestPath(2);
    focus(box);
    box->setText("abcdef");
    box->setCursorPosition(2);
    // A text box can handle Delete by itself, so the changed text alone would not prove that the
    // key went through the menu item.
    QSignalSpy spy(item("mnuDelete"), &QAction::triggered);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(box->text(), "abdef");
}

TEST_F(EditMenu, DeleteOnATickBoxOrButtonDoesNothing)
{
    start();
    w->tbxSourcePath(1)->setText("keep");
    for (QWidget* target : {static_cast<QWidget*>(w->ckbxDoZip(1)), static_cast<QWidget*>(w->cmdZip(1))}) {
        focus(target);
        QTest::keyClick(target, Qt::Key_Delete);
        // Tried by key and by menu item, as the two could take different routes. Neither may
        // change the tick or reach the text box that lacks the focus.
        item("mnuDelete")->trigger();
        EXPECT_TRUE(w->ckbxDoZip(1)->isChecked());
    }
    EXPECT_EQ(w->tbxSourcePath(1)->text(), "keep");
}

TEST_F(EditMenu, CopyThenPasteBetweenRowsThroughTheClipboard)
{
    start();
    // Emptied first, so that text left from earlier cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    w->tbxSourcePath(1)->setText("/data/reports/*.*");
    focus(w->tbxSourcePath(1));
    w->tbxSourcePath(1)->selectAll();
    item("mnuCopy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/data/reports/*.*");

    w->tbxSourcePath(7)->setText("old");
    focus(w->tbxSourcePath(7));
    // With everything selected the paste replaces "old"; otherwise it would be inserted beside it.
    w->tbxSourcePath(7)->selectAll();
    item("mnuPaste")->trigger();
    EXPECT_EQ(w->tbxSourcePath(7)->text(), "/data/reports/*.*");

    // The shortcuts go to the same items.
    w->tbxSourcePath(8)->setText("x");
    focus(w->tbxSourcePath(8));
    w->tbxSourcePath(8)->selectAll();
    QSignalSpy paste(item("mnuPaste"), &QAction::triggered);
    QTest::keyClick(w->tbxSourcePath(8), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(paste.count(), 1);
    EXPECT_EQ(w->tbxSourcePath(8)->text(), "/data/reports/*.*");
}
