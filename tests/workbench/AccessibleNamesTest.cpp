/*
 * Looks at the main window the way assistive technology does, through Qt's accessibility
 * interfaces instead of the widgets' own methods. Tests start the window through the fixture,
 * query the interface of a control and compare its name, role, state and relations, or act through
 * it and then check the effect on the real widgets. Presses that run a command need the event loop
 * to turn before their effect can be checked. Zipping is observed through the starts the fixture
 * records.
 */
#include "WorkbenchFixture.h"

#include "platform/PictureBox.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTimer>

#include <utility>
#include <vector>

using testsupport::messages;

namespace {
// Qt caches these interfaces and owns them, so callers must not delete the result. It is null for
// an object without an accessible interface.
QAccessibleInterface* accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

std::vector<QWidget*> rowControls(const FQuarnoMain& w, int row)
{
    return {w.ckbxDoZip(row), w.tbxSourcePath(row), w.tbxDestPath(row), w.cmdZip(row)};
}
// Every accessible below a node, each checked for a name where it can take the focus.
struct TreeWalk {
    // Compared by address only, to learn whether this object turns up anywhere in the tree.
    const QObject* strip = nullptr;
    QStringList nameless;
    int seen = 0;
    bool stripInTree = false;

    // Goes depth first and collects findings in the fields, so one TreeWalk serves one walk. The
    // path is built from object names, with the child's index standing in where an accessible has
    // no object behind it, as can happen for items a widget draws itself.
    void walk(QAccessibleInterface* node, const QString& path)
    {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child || !child->isValid())
                continue;
            ++seen;
            const QObject* o = child->object();
            const QString here = path + QLatin1Char('/') + (o ? o->objectName() : QString::number(i));
            stripInTree = stripInTree || o == strip;
            // A name made of blanks counts as missing, since it would tell the user nothing.
            if (child->state().focusable && child->text(QAccessible::Name).trimmed().isEmpty())
                nameless << here;
            // The link upwards must match the link downwards, or a client that climbs from a child
            // would end up somewhere else.
            EXPECT_EQ(child->parent(), node) << here.toStdString();
            walk(child, here);
        }
    }
};
}  // namespace

class AccessibleNames : public Workbench {};

TEST_F(AccessibleNames, EveryRowControlNamesItsRow)
{
    start();
    // Samples both ends of the twenty rows and two between them; row 20 is out of view while the
    // panel is scrolled to the top.
    for (int row : {1, 5, 16, 20}) {
        const QString n = QString::number(row);
        struct Expected {
            QWidget* widget;
            QAccessible::Role role;
            QString name;
        };
        for (const Expected& e :
             {Expected {w->ckbxDoZip(row), QAccessible::CheckBox, "Tick row " + n},
              Expected {w->tbxSourcePath(row), QAccessible::EditableText, "Source folder, row " + n},
              Expected {w->tbxDestPath(row), QAccessible::EditableText, "Destination Zip, row " + n},
              Expected {w->cmdZip(row), QAccessible::Button, "Zip row " + n}}) {
            QAccessibleInterface* a = accessible(e.widget);
            ASSERT_NE(a, nullptr) << e.widget->objectName().toStdString();
            EXPECT_EQ(a->role(), e.role) << e.widget->objectName().toStdString();
            EXPECT_EQ(a->text(QAccessible::Name), e.name);
        }
        EXPECT_TRUE(accessible(w->cmdZip(row))->text(QAccessible::Description).contains("row " + n));
        EXPECT_EQ(accessible(w->ckbxDoZip(row))->text(QAccessible::Description),
                  "Zip Selected zips row " + n + " while it is ticked");
    }
    // The visible captions keep their text.
    EXPECT_EQ(w->cmdZip(5)->text(), QStringLiteral("Zip"));
}

// Everything a screen reader can move to says what it is: the image strip the toolbar draws from
// is neither a focus target nor in the tree, and the scroll bar names what it scrolls.
TEST_F(AccessibleNames, NoFocusableObjectInTheMainWindowIsNameless)
{
    start();
    auto* strip = w->findChild<platform::PictureBox*>("pbSourceBitmaps");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(accessible(w->vscrScroll())->text(QAccessible::Name), QStringLiteral("Rows"));

    TreeWalk tree;
    tree.strip = strip;
    tree.walk(accessible(w), QStringLiteral("FQuarnoMain"));
    // Twenty rows of four controls make 80, so a larger count shows that the walk got beyond the
    // row controls.
    EXPECT_GT(tree.seen, 80) << "the rows, the toolbar and the menus are all walked";
    EXPECT_FALSE(tree.stripInTree);
    EXPECT_TRUE(tree.nameless.isEmpty()) << tree.nameless.join(QStringLiteral(", ")).toStdString();
}

// A press on a menu entry replies before its command runs: the about box's modal loop does not
// hold the assistive technology's call.
TEST_F(AccessibleNames, AMenuEntrysPressReturnsBeforeTheAboutBoxOpens)
{
    start();
    auto* help = w->findChild<QMenu*>("mnuHelp");
    ASSERT_NE(help, nullptr);
    QAccessibleInterface* menu = accessible(help);
    QAccessibleInterface* about = nullptr;
    for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->text(QAccessible::Name) == QStringLiteral("About Quarno"))
            about = menu->child(i);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->role(), QAccessible::MenuItem);
    EXPECT_EQ(about->parent(), menu);
    ASSERT_EQ(about->actionInterface()->actionNames(), QStringList {QAccessibleActionInterface::pressAction()});

    QString shown;
    // Must be in place before the press: the box runs a modal loop, and the closer has to end it.
    // The name it notes also tells when the box appeared.
    ModalBoxCloser closer([&](QWidget* box) { shown = box->objectName(); });
    about->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // No events have been processed since the press, so a name noted by now would mean the command
    // ran inside the call.
    EXPECT_TRUE(shown.isEmpty()) << "the box opened inside the press";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Waiting turns the event loop, which lets the postponed command run and open the box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringLiteral("stdFAbout"));
    EXPECT_TRUE(messages().empty());
}

TEST_F(AccessibleNames, TheZipperFieldIsNamedAndLabelledByItsCaption)
{
    start();
    QAccessibleInterface* field = accessible(w->tbxPkPath());
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Full Path to PKZIP.EXE"));
    auto* label = w->findChild<QLabel*>("lblPkPath");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Full Path to PKZIP.EXE:"));
    // Each relation is a pair of the related interface and the kind of relation, so first.first
    // below is the interface of the label. The caption ends in a colon that the field's name
    // leaves out.
    const auto labels = field->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->object(), label);
}

TEST_F(AccessibleNames, TheToolbarsZipSelectedPressZipsTheTickedRows)
{
    start();
    w->tbxPkPath()->setText(recordingZipper());
    for (int i = 1; i <= 20; ++i) {
        fillRow(i, QString("/src/%1/*.*").arg(i), QString("/out/%1.zip").arg(i));
        // Sets every row both ways, because rows may already be ticked after the start. All twenty
        // have paths, so the ticks alone decide that just 2 and 17 are zipped.
        w->ckbxDoZip(i)->setChecked(i == 2 || i == 17);
    }
    QAccessibleInterface* bar = accessible(w->pbActiveTB());
    ASSERT_EQ(bar->role(), QAccessible::ToolBar);
    // Children count from 0, so this is the third button; the name is checked before pressing to
    // be sure of it.
    QAccessibleInterface* zipSelected = bar->child(2);
    ASSERT_EQ(zipSelected->text(QAccessible::Name), QStringLiteral("Zip Selected"));
    zipSelected->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    testsupport::pumpEvents();
    // One start for each ticked row, in row order, with the destination zip as first argument.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].args.first(), QStringLiteral("/out/2.zip"));
    EXPECT_EQ(starts[1].args.first(), QStringLiteral("/out/17.zip"));
    EXPECT_EQ(records(2).size(), 2u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(AccessibleNames, MenuTitlesAreNamedWithoutTheirPaddingBlanks)
{
    start();
    QAccessibleInterface* bar = accessible(w->menuBar());
    ASSERT_NE(bar, nullptr);
    QStringList names;
    for (int i = 0; i < bar->childCount(); ++i)
        names << bar->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, (QStringList {"Edit", "Help", "Exit"}));
    auto* help = w->findChild<QMenu*>("mnuHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->title(), QStringLiteral("&Help  ")) << "the caption on screen keeps its blanks";
    QAccessibleInterface* title = bar->child(1);
    EXPECT_EQ(title->role(), QAccessible::MenuItem);
    // The key comes from the letter after the ampersand in the title: "&Help" gives Alt+H.
    EXPECT_EQ(title->text(QAccessible::Accelerator), QStringLiteral("Alt+H"));
    // The tree runs from bar to title to menu, and the parent and index queries must lead back the
    // same way.
    ASSERT_EQ(title->childCount(), 1);
    EXPECT_EQ(title->child(0)->object(), help);
    EXPECT_EQ(title->child(0)->parent(), title);
    EXPECT_EQ(bar->indexOfChild(title), 1);
}

TEST_F(AccessibleNames, RowsScrolledOutOfThePanelAreOffscreen)
{
    start();
    auto* bar = w->findChild<QScrollBar*>("vscrScroll");
    ASSERT_NE(bar, nullptr);
    struct Case {
        int scroll;
        int firstShown;
        int lastShown;
    };
    // Begins at the bottom and returns to the top, so the state has to follow the panel in both
    // directions. At the bottom row 6 is out, being less than 7; at the top row 17 is out, being
    // more than 16.
    for (const Case& c : {Case {bar->maximum(), 7, 20}, Case {0, 1, 16}}) {
        bar->setValue(c.scroll);
        for (int row = 1; row <= 20; ++row)
            for (QWidget* control : rowControls(*w, row)) {
                bool out = row < c.firstShown || row > c.lastShown;
                // At the top, only the upper edge of row 16's fields reaches into the frame's last
                // pixel line; its tick box and button sit wholly below, the frame's border included.
                if (c.scroll == 0 && row == 16)
                    out = control == w->ckbxDoZip(16) || control == w->cmdZip(16);
                const QAccessible::State s = accessible(control)->state();
                EXPECT_EQ(s.offscreen, out) << control->objectName().toStdString() << " at scroll " << c.scroll;
                // Scrolled away is not the same as hidden: the control can still be brought into
                // view, so it must not be reported as invisible.
                EXPECT_FALSE(s.invisible) << control->objectName().toStdString();
            }
    }
}

TEST_F(AccessibleNames, RowControlsActAndEditThroughTheirInterfaces)
{
    start();
    w->tbxPkPath()->setText(recordingZipper());
    fillRow(3, "/src/3/*.*", "/out/3.zip");

    QAccessibleInterface* tick = accessible(w->ckbxDoZip(4));
    ASSERT_TRUE(tick->state().checkable);
    // The tick's starting state is not assumed; the test only requires that the action reverses
    // it.
    const bool before = w->ckbxDoZip(4)->isChecked();
    ASSERT_TRUE(tick->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    tick->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_NE(w->ckbxDoZip(4)->isChecked(), before);
    // The state is fetched anew, since the earlier one was a copy. The flag is a bit field, and
    // the cast lets it compare as a bool.
    EXPECT_EQ(bool(tick->state().checked), !before);

    QAccessibleInterface* zip = accessible(w->cmdZip(3));
    ASSERT_EQ(zip->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    zip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    testsupport::pumpEvents();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args.first(), QStringLiteral("/out/3.zip"));

    QAccessibleInterface* field = accessible(w->tbxDestPath(3));
    EXPECT_TRUE(field->state().editable);
    EXPECT_EQ(field->text(QAccessible::Value), QStringLiteral("/out/3.zip"));
    QAccessibleTextInterface* text = field->textInterface();
    ASSERT_NE(text, nullptr);
    // "/out/3.zip" has ten characters and the digit stands at offset 5. The end offset is
    // exclusive, so 5 to 6 is that one character, and text inserted at 5 goes in front of it.
    EXPECT_EQ(text->characterCount(), 10);
    EXPECT_EQ(text->text(5, 6), QStringLiteral("3"));
    field->editableTextInterface()->insertText(5, "row ");
    EXPECT_EQ(w->tbxDestPath(3)->text(), QStringLiteral("/out/row 3.zip"));
    text->setSelection(0, 1, 4);
    // Starts from values no selection has, so a call that writes nothing fails the comparison.
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(1, 4));
    EXPECT_EQ(w->tbxDestPath(3)->selectedText(), QStringLiteral("out"));
    // Each character lies in the field, left to right, and is found again at its middle.
    const QRect fieldRect(w->tbxDestPath(3)->mapToGlobal(QPoint(0, 0)), w->tbxDestPath(3)->size());
    int lastX = -1;
    // The text is now "/out/row 3.zip", so these are the first slash, the "r" and the digit.
    for (int i : {0, 5, 9}) {
        const QRect r = text->characterRect(i);
        EXPECT_TRUE(fieldRect.contains(r.center())) << i;
        EXPECT_GT(r.x(), lastX) << i;
        lastX = r.x();
        const int found = text->offsetAtPoint(r.center());
        // The middle of a character is equally near to the caret positions before and after it, so
        // either offset is right.
        EXPECT_TRUE(found == i || found == i + 1) << i << " found at " << found;
    }
    EXPECT_TRUE(messages().empty());
}
