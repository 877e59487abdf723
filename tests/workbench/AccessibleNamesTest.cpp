#include "WorkbenchFixture.h"

#include "platform/PictureBox.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

using testsupport::messages;

namespace {
QAccessibleInterface* accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
}  // namespace

class AccessibleNames : public Workbench {};

TEST_F(AccessibleNames, EveryRowControlNamesItsRow)
{
    start();
    for (int row : {1, 5, 16, 20}) {
        const QString n = QString::number(row);
        struct Expected {
            QWidget* widget;
            QAccessible::Role role;
            QString name;
        };
        for (const Expected& e :
             {Expected {w->ckbxDoZip(row), QAccessible::CheckBox, "Zip row " + n},
              Expected {w->tbxSourcePath(row), QAccessible::EditableText, "Source folder, row " + n},
              Expected {w->tbxDestPath(row), QAccessible::EditableText, "Destination Zip, row " + n},
              Expected {w->cmdZip(row), QAccessible::Button, "Zip row " + n}}) {
            QAccessibleInterface* a = accessible(e.widget);
            ASSERT_NE(a, nullptr) << e.widget->objectName().toStdString();
            EXPECT_EQ(a->role(), e.role) << e.widget->objectName().toStdString();
            EXPECT_EQ(a->text(QAccessible::Name), e.name);
        }
        EXPECT_TRUE(accessible(w->cmdZip(row))->text(QAccessible::Description).contains("row " + n));
    }
    // The visible captions keep their text.
    EXPECT_EQ(w->cmdZip(5)->text(), QStringLiteral("Zip"));
}

TEST_F(AccessibleNames, TheZipperFieldIsNamedAndLabelledByItsCaption)
{
    start();
    QAccessibleInterface* field = accessible(w->tbxPkPath());
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Full Path to PKZIP.EXE"));
    auto* label = w->findChild<QLabel*>("lblPkPath");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Full Path to PKZIP.EXE:"));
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
        w->ckbxDoZip(i)->setChecked(i == 2 || i == 17);
    }
    QAccessibleInterface* bar = accessible(w->pbActiveTB());
    ASSERT_EQ(bar->role(), QAccessible::ToolBar);
    QAccessibleInterface* zipSelected = bar->child(2);
    ASSERT_EQ(zipSelected->text(QAccessible::Name), QStringLiteral("Zip Selected"));
    zipSelected->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    testsupport::pumpEvents();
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
    EXPECT_EQ(title->text(QAccessible::Accelerator), QStringLiteral("Alt+H"));
    ASSERT_EQ(title->childCount(), 1);
    EXPECT_EQ(title->child(0)->object(), help);
    EXPECT_EQ(title->child(0)->parent(), title);
    EXPECT_EQ(bar->indexOfChild(title), 1);
}
