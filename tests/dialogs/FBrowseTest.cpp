/*
 * Checks the folder and file browser as its callers use it: SetupBrowse sets texts and start
 * folder, ShowModal runs it, and GetBrowseInfo reads the result after it is hidden. The dialog is
 * one shared loaded window that keeps its state between uses, so much here is about what survives
 * a close, what a new setup changes, and where it goes when a folder cannot be shown. The fixture
 * builds a small folder tree and unloads the dialog after each test. Actions inside the modal loop
 * go through execWith, whose watchdog ends a dialog that would stay open. The last group covers
 * accessibility.
 */
#include "TestSupport.h"

#include "dialogs/DriveListBox.h"
#include "dialogs/FBrowse.h"
#include "dialogs/FileListBox.h"
#include "dialogs/FolderListBox.h"
#include "platform/LoadedForms.h"
#include "platform/Screen.h"
#include "platform/Volumes.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// This is a function returning void because ASSERT needs one; a failure leaves this function but
// not the caller, which goes on to its next line.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The window system's close command (close box, Alt+F4) reaches the widget through its
// window, so the widget sees a spontaneous close event.
void closeByWindowSystem(QWidget* w)
{
    // A widget has no window handle until its native window exists, so the dialog must have been
    // shown before this is called.
    QCloseEvent ev;
    QCoreApplication::sendEvent(w->windowHandle(), &ev);
}

// The members are public because the closing actions in one test are lambdas that reach them
// through a plain FBrowseTest reference, and protected access would not allow that.
class FBrowseTest : public ::testing::Test {
public:
    void SetUp() override
    {
        owner = std::make_unique<QWidget>();
        owner->setObjectName(QStringLiteral("owner"));
        owner->resize(600, 400);
        owner->show();
        // The canonical path has no links in it, so the paths the dialog reports can be compared
        // with src as text, even if the temporary folder is itself reached through a link.
        root = QDir(testsupport::tempDir()).canonicalPath();
        src = root + QStringLiteral("/src");
        ASSERT_TRUE(QDir().mkpath(src + QStringLiteral("/sub/deeper")));
        // The names that start with a dot are there to tell the two lists apart: hidden folders
        // are shown, hidden files are not.
        ASSERT_TRUE(QDir().mkpath(src + QStringLiteral("/.hiddendir")));
        touch(src + QStringLiteral("/A.TXT"));
        touch(src + QStringLiteral("/b.zip"));
        touch(src + QStringLiteral("/.hidden"));
        touch(src + QStringLiteral("/sub/inner.txt"));
    }

    void TearDown() override
    {
        FBrowse::setModalHandler({});
        // LoadedInstance is asked because Instance would load a new dialog if none were there.
        if (FBrowse* b = FBrowse::LoadedInstance())
            platform::LoadedForms::unload(b);
        // Unloading finishes in the event loop, so events run before owner goes. ShowModal gives
        // the dialog owner as its parent, and a widget deletes its children, so destroying owner
        // first would take the dialog along.
        testsupport::pumpEvents();
        owner.reset();
        platform::setVolumeSourceOverride({});
    }

    // The first call in a test loads the dialog, so whatever must be in place at load time has to
    // be set before it. The finders below go through this too and return null for an unknown
    // object name.
    FBrowse& browse() { return FBrowse::Instance(); }
    FolderListBox* folders() { return browse().findChild<FolderListBox*>(QStringLiteral("plstFolders")); }
    FileListBox* files() { return browse().findChild<FileListBox*>(QStringLiteral("flstFiles")); }
    DriveListBox* drives() { return browse().findChild<DriveListBox*>(QStringLiteral("dlstDrives")); }
    QPushButton* button(const char* name) { return browse().findChild<QPushButton*>(QLatin1String(name)); }
    // Keys go to the dialog itself when none of its children has the focus.
    QWidget* focused(FBrowse& b) { return b.focusWidget() ? b.focusWidget() : &b; }
    QLabel* info() { return browse().findChild<QLabel*>(QStringLiteral("labInfo")); }

    struct Info {
        int32_t closeType = -1;
        QString file, folder, drive;
    };
    Info info_()
    {
        // The outputs start with values the dialog would not give, so one that GetBrowseInfo
        // leaves untouched shows up as 99 or incoming.
        Info i;
        i.closeType = 99;
        i.file = i.folder = i.drive = QStringLiteral("incoming");
        browse().GetBrowseInfo(i.closeType, i.file, i.folder, i.drive);
        return i;
    }

    // Shows the dialog with the real modal loop and runs the action inside it; fails the
    // test instead of hanging when the action does not hide the dialog.
    bool execWith(const std::function<void(FBrowse&)>& action)
    {
        bool timedOut = false;
        FBrowse* b = &browse();
        // The timer is queued before ShowModal blocks, so the action first runs inside the modal
        // loop. If the dialog is not visible by then, the action is skipped and the watchdog ends
        // the loop.
        QTimer::singleShot(0, b, [b, action] {
            if (b->isVisible())
                action(*b);
        });
        // The watchdog is a local timer, so it dies when this function returns and cannot close a
        // dialog shown later.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, b, [b, &timedOut] {
            timedOut = true;
            b->done(QDialog::Rejected);
        });
        watchdog.start(5000);
        b->ShowModal(owner.get());
        // True needs both: the dialog closed before the 5 seconds ran out, and it is hidden.
        return !timedOut && !b->isVisible();
    }

    void doubleClickItem(QAbstractItemView* view, const QModelIndex& index)
    {
        // The point lies in viewport coordinates, so the caller must scroll the item into view
        // first, or the click lands on nothing.
        const QPoint at = view->visualRect(index).center();
        // The double-click must land on the item the first click pressed.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    std::unique_ptr<QWidget> owner;
    QString root;
    QString src;
};

TEST_F(FBrowseTest, LayoutFollowsTheDesignTable)
{
    struct Row {
        const char* name;
        int l, t, w, h;
    };
    const Row rows[] = {{"labInfo", 75, 75, 4350, 390},       {"plstFolders", 0, 600, 2145, 3015},
                        {"flstFiles", 2160, 585, 2340, 2568}, {"dlstDrives", 2175, 3240, 2310, 315},
                        {"frm3D", 150, 3750, 4185, 30},       {"cmdOK", 2355, 3900, 900, 345},
                        {"cmdCancel", 3390, 3900, 900, 345}};
    // The table is in twips. Position and size are converted separately, so rounding matches a
    // layout that converts each of the four numbers by itself.
    auto px = [](int twips) { return platform::twipsToPixels(twips); };
    for (const Row& r : rows) {
        auto* w = browse().findChild<QWidget*>(QLatin1String(r.name));
        ASSERT_NE(w, nullptr) << r.name;
        EXPECT_EQ(w->geometry(), QRect(px(r.l), px(r.t), px(r.w), px(r.h))) << r.name;
    }
    EXPECT_EQ(browse().size(), QSize(px(4500), px(4332)));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(browse().minimumSize(), browse().maximumSize());
    EXPECT_EQ(browse().windowTitle(), QStringLiteral("Browse"));
    EXPECT_EQ(info()->text(), QStringLiteral("Browse:"));
    EXPECT_TRUE(info()->wordWrap());
    EXPECT_TRUE(button("cmdOK")->isDefault());
    EXPECT_EQ(button("cmdOK")->text(), QStringLiteral("OK"));
    EXPECT_EQ(button("cmdCancel")->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(browse().windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

TEST_F(FBrowseTest, FirstLoadOpensTheCurrentFolderWithNoFileSelected)
{
    const QString before = QDir::currentPath();
    // The current folder is changed just while the dialog loads, since that is when it is read,
    // and put back before anything else depends on it.
    ASSERT_TRUE(QDir::setCurrent(src));
    FBrowse& b = browse();
    QDir::setCurrent(before);
    EXPECT_TRUE(platform::LoadedForms::count() > 0);
    // An empty start folder leaves the dialog where it is, so the folder read at load time is
    // still the one reported.
    b.SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), QString(), 0);
    const Info i = info_();
    EXPECT_EQ(i.closeType, FBrowse::bctOK);
    EXPECT_EQ(i.folder, src + QLatin1Char('/'));
    // With no file picked, the file output holds the folder with its closing separator.
    EXPECT_EQ(i.file, src + QLatin1Char('/'));
    EXPECT_EQ(files()->path(), src);
}

TEST_F(FBrowseTest, EveryWayOfClosingHidesAndKeepsTheDialogsState)
{
    struct Closer {
        const char* name;
        int32_t closeType;
        std::function<void(FBrowseTest&, FBrowse&)> act;
    };
    const Closer closers[] = {
        {"OK button", FBrowse::bctOK,
         [](FBrowseTest& t, FBrowse&) { QTest::mouseClick(t.button("cmdOK"), Qt::LeftButton); }},
        {"Enter", FBrowse::bctOK, [](FBrowseTest& t, FBrowse& b) { QTest::keyClick(t.focused(b), Qt::Key_Return); }},
        {"file double-click", FBrowse::bctOK,
         [](FBrowseTest& t, FBrowse&) {
             // An ASSERT here leaves just this lambda. The dialog then stays open until the
             // watchdog ends it, and execWith returns false.
             const auto found = t.files()->findItems(QStringLiteral("A.TXT"), Qt::MatchExactly);
             ASSERT_EQ(found.size(), 1);
             t.doubleClickItem(t.files(), t.files()->indexFromItem(found.first()));
         }},
        {"Cancel button", FBrowse::bctCancel,
         [](FBrowseTest& t, FBrowse&) { QTest::mouseClick(t.button("cmdCancel"), Qt::LeftButton); }},
        {"Esc", FBrowse::bctCancel, [](FBrowseTest& t, FBrowse& b) { QTest::keyClick(t.focused(b), Qt::Key_Escape); }},
        {"close box", FBrowse::bctCancel, [](FBrowseTest&, FBrowse& b) { closeByWindowSystem(&b); }},
    };
    for (const Closer& c : closers) {
        SCOPED_TRACE(c.name);
        FBrowse* const first = &browse();
        first->SetupBrowse(QStringLiteral("Select a source path:"), QStringLiteral("Browse for source path..."), src,
                           0);
        // A file is picked before every way of closing, so that the checks below show that Cancel,
        // Esc and the close box report the same file as OK; closeType alone tells them apart.
        files()->setFileName(QStringLiteral("A.TXT"));
        const QString drive = drives()->drive();

        ASSERT_TRUE(execWith([&](FBrowse& b) { c.act(*this, b); }));
        const Info i = info_();
        EXPECT_EQ(i.closeType, c.closeType);
        EXPECT_EQ(i.file, src + QStringLiteral("/A.TXT"));
        EXPECT_EQ(i.folder, src + QLatin1Char('/'));
        EXPECT_EQ(i.drive, drive);
        // Hidden, not closed: the same loaded window with everything as it was left.
        EXPECT_EQ(FBrowse::LoadedInstance(), first);
        EXPECT_FALSE(first->isVisible());
        // Its native window stays too: a key release still on its way to it must find it.
        ASSERT_NE(first->windowHandle(), nullptr);
        EXPECT_NE(first->windowHandle()->handle(), nullptr);
        EXPECT_EQ(info()->text(), QStringLiteral("Select a source path:"));
        EXPECT_EQ(first->windowTitle(), QStringLiteral("Browse for source path..."));

        // The next use with no start path opens where this one was left.
        first->SetupBrowse(QStringLiteral("Select PKZIP.EXE:"), QStringLiteral("Browse for PKZIP.EXE..."), QString(),
                           0);
        // Closing with OK after each kind of close shows that an earlier cancel does not stick in
        // closeType.
        ASSERT_TRUE(execWith([&](FBrowse&) { QTest::mouseClick(button("cmdOK"), Qt::LeftButton); }));
        const Info again = info_();
        EXPECT_EQ(again.closeType, FBrowse::bctOK);
        EXPECT_EQ(again.file, src + QStringLiteral("/A.TXT"));
        EXPECT_EQ(info()->text(), QStringLiteral("Select PKZIP.EXE:"));
    }
}

TEST_F(FBrowseTest, EscAndEnterCloseItWhenTheKeyIsLetGo)
{
    const struct {
        // Closing on the press would hide the dialog while the key is still down, and the release
        // would then go to whatever has the focus next.
        Qt::Key key;
        int32_t closeType;
    } cases[] = {{Qt::Key_Escape, FBrowse::bctCancel}, {Qt::Key_Return, FBrowse::bctOK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
        bool openWhileDown = false, openWhileRepeating = false;
        ASSERT_TRUE(execWith([&](FBrowse& b) {
            // The release must still find the window that saw the press.
            QTest::keyPress(b.windowHandle(), c.key);
            openWhileDown = b.isVisible();
            // The last argument marks the press as an automatic repeat, as sent while a key is
            // held; it must not close the dialog either.
            QKeyEvent repeat(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(focused(b), &repeat);
            openWhileRepeating = b.isVisible();
            QTest::keyRelease(b.windowHandle(), c.key);
        }));
        EXPECT_TRUE(openWhileDown);
        EXPECT_TRUE(openWhileRepeating);
        EXPECT_EQ(info_().closeType, c.closeType);
    }
}

TEST_F(FBrowseTest, FolderWithoutFileGivesFolderWithOneClosingSeparator)
{
    struct Case {
        QString folder, file, wantFile, wantFolder;
    };
    // A separator is added only where none stands: src gets one, sub/ keeps its own, and / does
    // not become //.
    const Case cases[] = {
        {src, QString(), src + QLatin1Char('/'), src + QLatin1Char('/')},
        {src, QStringLiteral("b.zip"), src + QStringLiteral("/b.zip"), src + QLatin1Char('/')},
        {src + QStringLiteral("/sub/"), QString(), src + QStringLiteral("/sub/"), src + QStringLiteral("/sub/")},
        {QStringLiteral("/"), QString(), QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), c.folder, 0);
        files()->setFileName(c.file);
        const Info i = info_();
        EXPECT_EQ(i.file, c.wantFile);
        EXPECT_EQ(i.folder, c.wantFolder);
    }
}

TEST_F(FBrowseTest, StartFolderThatCannotBeShownFallsBackToTheNearestFolderAbove)
{
    struct Case {
        const char* name;
        QString start, expected;
    };
    // The search goes up until a folder can be shown: gone/deeper loses two levels and ends at
    // src, a file gives way to the folder it lies in, and a missing top folder ends at the root.
    const Case cases[] = {
        {"missing", src + QStringLiteral("/gone/deeper"), src},
        {"a file", src + QStringLiteral("/A.TXT"), src},
        {"missing top folder", QStringLiteral("/no-such-top-folder/x"), QStringLiteral("/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), c.start, 0);
        EXPECT_EQ(folders()->path(), c.expected);
        EXPECT_EQ(files()->path(), c.expected);
        // The dialog is also shown once for each case, since showing it must work from the
        // fallback folder too.
        ASSERT_TRUE(execWith([&](FBrowse&) { QTest::mouseClick(button("cmdCancel"), Qt::LeftButton); }));
        EXPECT_EQ(info_().closeType, FBrowse::bctCancel);
    }
}

TEST_F(FBrowseTest, UnreadableFolderFallsBackToItsParent)
{
    // Permission bits do not stop root, so the check has meaning just for an ordinary user. A true
    // answer from the helper ends this run here.
    if (testsupport::rerunUnprivileged())
        return;
    const QString locked = src + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked + QStringLiteral("/inside")));
    // Mode 0 blocks both listing the folder and passing through it, so inside cannot be reached
    // and locked cannot be shown, which leaves src. The mode is put back at the end so the tree
    // can be removed again.
    ASSERT_EQ(::chmod(locked.toLocal8Bit().constData(), 0), 0);
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), locked + QStringLiteral("/inside"), 0);
    EXPECT_EQ(folders()->path(), src);
    ::chmod(locked.toLocal8Bit().constData(), 0755);
}

TEST_F(FBrowseTest, FolderRemovedWhileHiddenIsLeftForTheNearestFolderAboveOnTheNextShow)
{
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src + QStringLiteral("/sub/deeper"), 0);
    // Both deeper and its parent sub vanish while the dialog still points there. The empty start
    // folder in the next setup asks for the place it was left at, so the way up has to pass two
    // missing levels to reach src.
    ASSERT_TRUE(QDir(src + QStringLiteral("/sub")).removeRecursively());
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), QString(), 0);
    ASSERT_TRUE(execWith([&](FBrowse&) { QTest::keyClick(files(), Qt::Key_Return); }));
    const Info i = info_();
    EXPECT_EQ(i.closeType, FBrowse::bctOK);
    EXPECT_EQ(i.folder, src + QLatin1Char('/'));
}

TEST_F(FBrowseTest, VolumeThatCannotBeReadLeavesTheDialogOnAShowableFolder)
{
    const QString deadRoot = root + QStringLiteral("/unplugged");
    // The path is captured by value, because the override stays in place until TearDown, when this
    // test's locals are already gone.
    platform::setVolumeSourceOverride([deadRoot] {
        return std::vector<platform::Volume> {{QStringLiteral("/"), QString()}, {deadRoot, QStringLiteral("USB")}};
    });
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
    const int dead = drives()->findData(deadRoot);
    ASSERT_GE(dead, 0);
    EXPECT_EQ(drives()->itemText(dead), deadRoot + QStringLiteral(" [USB]"));
    // The unplugged folder was never created, so choosing it fails. The dialog moves to root, the
    // folder above it, and since root lies on the volume / the drive list goes back to that entry.
    drives()->setCurrentIndex(dead);
    EXPECT_EQ(folders()->path(), root);
    EXPECT_EQ(drives()->driveRoot(), QStringLiteral("/"));
    ASSERT_TRUE(execWith([&](FBrowse&) { QTest::mouseClick(button("cmdOK"), Qt::LeftButton); }));
    EXPECT_EQ(info_().closeType, FBrowse::bctOK);
    EXPECT_EQ(info_().folder, root + QLatin1Char('/'));
}

TEST_F(FBrowseTest, DriveListFollowsTheFolderWithoutJumpingToTheVolumesRoot)
{
    // The second volume lies inside the first, as a mounted disk does. A folder belongs to the
    // volume with the longest matching root: root itself belongs to /, but src/sub belongs to src
    // although / matches as well.
    const std::vector<platform::Volume> volumes {{QStringLiteral("/"), QString()}, {src, QString()}};
    platform::setVolumeSourceOverride([volumes] { return volumes; });
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), root, 0);
    EXPECT_EQ(drives()->driveRoot(), QStringLiteral("/"));

    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src + QStringLiteral("/sub"), 0);
    EXPECT_EQ(folders()->path(), src + QStringLiteral("/sub"));
    EXPECT_EQ(drives()->driveRoot(), src);

    // Picking a drive returns to the folder last shown on it.
    drives()->setCurrentIndex(drives()->findData(QStringLiteral("/")));
    EXPECT_EQ(folders()->path(), root);
    // The return leads to src/sub, where the list last stood on this volume, and not to the
    // volume's own root.
    drives()->setCurrentIndex(drives()->findData(src));
    EXPECT_EQ(folders()->path(), src + QStringLiteral("/sub"));
}

TEST_F(FBrowseTest, FileListShowsOrdinaryAndSpecialFilesButNoHiddenOnesOrFolders)
{
    // A named pipe is a special file and must be listed like an ordinary one. The hidden pipe and
    // the hidden link with no target check that letting special files in does not let hidden ones
    // in with them.
    ASSERT_EQ(::mkfifo((src + QStringLiteral("/pipe")).toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo((src + QStringLiteral("/.hiddenpipe")).toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::symlink("nowhere", (src + QStringLiteral("/.hiddenlink")).toLocal8Bit().constData()), 0);
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
    QStringList listed;
    for (int i = 0; i < files()->count(); ++i)
        listed << files()->item(i)->text();
    EXPECT_EQ(listed, (QStringList {QStringLiteral("A.TXT"), QStringLiteral("b.zip"), QStringLiteral("pipe")}));
    EXPECT_EQ(files()->fileName(), QString());
    files()->setFileName(QStringLiteral(".hidden"));
    EXPECT_EQ(files()->fileName(), QString()) << "a hidden file cannot be picked";
}

TEST_F(FBrowseTest, FolderListShowsTheChainThenSubfoldersAndDoubleClickOpensOne)
{
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
    FolderListBox* list = folders();
    QStringList shown;
    // The iterator visits a parent before its children, so the rows come out as the chain from the
    // root down, followed by the subfolders.
    for (QTreeWidgetItemIterator it(list); *it; ++it)
        shown << (*it)->text(0);
    const QStringList chain = src.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The three extra rows are the root and the two subfolders of src. For an open folder /t/x/src
    // the chain has 3 parts, so 6 rows are expected.
    ASSERT_EQ(shown.size(), chain.size() + 3);
    EXPECT_EQ(shown.first(), QStringLiteral("/"));
    EXPECT_EQ(shown.mid(1, chain.size()), chain);
    EXPECT_EQ(shown.mid(chain.size() + 1), (QStringList {QStringLiteral(".hiddendir"), QStringLiteral("sub")}));

    QTreeWidgetItem* sub = list->findItems(QStringLiteral("sub"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(sub, nullptr);
    // doubleClickItem needs the row to be visible, and a long chain can push it below the edge of
    // the list.
    list->scrollToItem(sub);
    doubleClickItem(list, list->indexFromItem(sub));
    EXPECT_EQ(list->path(), src + QStringLiteral("/sub"));
    EXPECT_EQ(files()->count(), 1);
    EXPECT_EQ(files()->item(0)->text(), QStringLiteral("inner.txt"));

    // An ancestor in the chain takes the list back up.
    QTreeWidgetItem* up = list->findItems(QStringLiteral("src"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(up, nullptr);
    list->scrollToItem(up);
    doubleClickItem(list, list->indexFromItem(up));
    EXPECT_EQ(list->path(), src);
}

TEST_F(FBrowseTest, SpaceOpensTheHighlightedFolderAndEnterTakesTheOpenOne)
{
    struct Case {
        const char* name;
        Qt::Key closeKey;
        int32_t closeType;
    };
    // Both keys must report the same folder: closing with Esc does not undo what Space opened.
    const Case cases[] = {{"Enter", Qt::Key_Return, FBrowse::bctOK}, {"Esc", Qt::Key_Escape, FBrowse::bctCancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
        QString highlighted, openAfterSpace, filesAfterSpace;
        bool openAfterSpaceShown = false;
        ASSERT_TRUE(execWith([&](FBrowse& b) {
            FolderListBox* list = folders();
            // The folder list has the focus as soon as the dialog is shown, so the keys below work
            // without a click.
            ASSERT_EQ(b.focusWidget(), list);
            // Down past .hiddendir onto sub, open it, then highlight its parent without opening it.
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Space);
            openAfterSpace = list->path();
            openAfterSpaceShown = b.isVisible();
            filesAfterSpace = files()->path();
            // Once sub is open, the row above it is its parent src, as the chain stands before the
            // subfolders. Moving there changes the highlight but must not change the open folder.
            QTest::keyClick(list, Qt::Key_Up);
            highlighted = list->currentIndex().data().toString();
            QTest::keyClick(focused(b), c.closeKey);
        }));
        EXPECT_EQ(openAfterSpace, src + QStringLiteral("/sub"));
        EXPECT_TRUE(openAfterSpaceShown) << "Space opens a folder and leaves the dialog open";
        EXPECT_EQ(filesAfterSpace, src + QStringLiteral("/sub"));
        EXPECT_EQ(highlighted, QStringLiteral("src"));
        const Info i = info_();
        EXPECT_EQ(i.closeType, c.closeType);
        EXPECT_EQ(i.folder, src + QStringLiteral("/sub/")) << "the open folder, not the highlighted one";
        EXPECT_EQ(i.file, src + QStringLiteral("/sub/"));
    }
}

// What assistive technology is told and can do: names for everything that takes the focus, and
// a folder's row that opens that very folder when pressed.
class FBrowseAccessibility : public FBrowseTest {
public:
    static QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name)
    {
        // This looks at direct children and takes the first match. That is enough for the folder
        // tree, which offers its rows as direct children however deep the folders lie.
        for (int i = 0; i < parent->childCount(); ++i)
            if (QAccessibleInterface* c = parent->child(i); c && c->text(QAccessible::Name) == name)
                return c;
        return nullptr;
    }
    static void collect(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out)
    {
        // Walks the whole tree below iface, a parent before its children, and passes over null
        // children. The starting interface itself is not added.
        for (int i = 0; i < iface->childCount(); ++i)
            if (QAccessibleInterface* c = iface->child(i)) {
                out << c;
                collect(c, out);
            }
    }
};

TEST_F(FBrowseAccessibility, ListsAreNamedAndNothingFocusableIsNameless)
{
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
    struct Named {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    const Named lists[] = {{folders(), QAccessible::Tree, QStringLiteral("Folders")},
                           {files(), QAccessible::List, QStringLiteral("Files in the folder")},
                           {drives(), QAccessible::ComboBox, QStringLiteral("Drive")}};
    for (const Named& n : lists) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(n.widget);
        ASSERT_NE(iface, nullptr) << n.name.toStdString();
        EXPECT_EQ(iface->role(), n.role) << n.name.toStdString();
        EXPECT_EQ(iface->text(QAccessible::Name), n.name);
    }
    // The drive shown is the combo's text, not its name.
    QAccessibleTextInterface* shown = QAccessible::queryAccessibleInterface(drives())->textInterface();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(0, shown->characterCount()), drives()->currentText());

    QList<QAccessibleInterface*> all;
    collect(QAccessible::queryAccessibleInterface(&browse()), all);
    int rows = 0;
    for (QAccessibleInterface* iface : all) {
        if (iface->role() == QAccessible::TreeItem)
            ++rows;
        // A screen reader announces whatever takes the focus by its name, so a blank one would
        // leave the user without a clue.
        if (iface->state().focusable) {
            EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty()) << "role " << iface->role();
        }
    }
    // Comparing with the number of rows shown catches a row that is missing from the accessible
    // tree as well as one that appears twice.
    EXPECT_EQ(rows, folders()->shownRowCount());
}

TEST_F(FBrowseAccessibility, PressingAFoldersRowOpensThatFolderAndAFileCanBeSelected)
{
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(folders());
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* c = tree->child(i);
        ASSERT_NE(c, nullptr) << i;
        // The index must lead back to the same child, since assistive tools use it to tell where
        // in the list a row stands.
        EXPECT_EQ(tree->indexOfChild(c), i);
    }

    struct Step {
        QString action, row, opens;
    };
    // sub sits first under its parent, which Qt's own rows mistake for the root's row.
    const Step steps[] = {
        {QAccessibleActionInterface::toggleAction(), QStringLiteral("sub"), src + QStringLiteral("/sub")},
        {QAccessibleActionInterface::pressAction(), QStringLiteral("deeper"), src + QStringLiteral("/sub/deeper")},
        {QAccessibleActionInterface::pressAction(), QStringLiteral("src"), src},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row.toStdString());
        // The row is looked up anew in each step, because opening a folder changes which rows the
        // tree holds.
        QAccessibleInterface* row = childNamed(tree, s.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::TreeItem);
        ASSERT_NE(row->actionInterface(), nullptr);
        EXPECT_TRUE(row->actionInterface()->actionNames().contains(s.action));
        row->actionInterface()->doAction(s.action);
        // The folder may open after doAction has returned, so this runs the event loop until the
        // path is right or 5 seconds have passed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return folders()->path() == s.opens; }, 5000))
            << folders()->path().toStdString();
        EXPECT_EQ(files()->path(), s.opens);
    }

    // SetFocus only highlights.
    QAccessibleInterface* sub = childNamed(tree, QStringLiteral("sub"));
    ASSERT_NE(sub, nullptr);
    sub->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(folders()->currentIndex().data().toString(), QStringLiteral("sub"));
    EXPECT_EQ(folders()->path(), src);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(files());
    QAccessibleInterface* file = childNamed(list, QStringLiteral("b.zip"));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->actionInterface(), nullptr);
    // Toggling a file's row picks the file and leaves the folder as it is.
    file->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(files()->fileName(), QStringLiteral("b.zip"));
    EXPECT_EQ(folders()->path(), src);
}

TEST_F(FBrowseTest, FolderOnlyGreysTheFileListUntilTheNextSetup)
{
    struct Case {
        int32_t type;
        bool enabled;
    };
    // Of these types just 1 turns the list off, and 5 behaves like 0. Type 1 comes up twice so
    // that switching is tried in both directions, which shows that no setup leaves its setting
    // behind.
    for (const Case c : {Case {1, false}, Case {0, true}, Case {1, false}, Case {5, true}}) {
        browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, c.type);
        EXPECT_EQ(files()->isEnabled(), c.enabled) << c.type;
    }
}

TEST_F(FBrowseTest, OnlyTheProgramClosesItForGood)
{
    // QPointer becomes null when the object is deleted, which lets the test see the real end of
    // the dialog and not just a hidden window.
    QPointer<FBrowse> b = &browse();
    b->SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
    ASSERT_TRUE(execWith([](FBrowse& d) { closeByWindowSystem(&d); }));
    EXPECT_EQ(FBrowse::LoadedInstance(), b.data());
    EXPECT_EQ(info_().closeType, FBrowse::bctCancel);

    const int before = platform::LoadedForms::count();
    platform::LoadedForms::unload(b);
    // The deletion is completed in the event loop, so the pointer and the count are checked after
    // this.
    testsupport::pumpEvents();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(FBrowse::LoadedInstance(), nullptr);
    EXPECT_EQ(platform::LoadedForms::count(), before - 1);

    // Loading again starts afresh.
    EXPECT_EQ(FBrowse::Instance().windowTitle(), QStringLiteral("Browse"));
}

TEST_F(FBrowseTest, ModalHandlerAnswersWithoutAModalLoop)
{
    // The handler stands in for the modal loop and is called with the dialog already visible and
    // attached to its owner, so it can click and select as a user would.
    FBrowse::setModalHandler([this](FBrowse& b) {
        EXPECT_TRUE(b.isVisible());
        EXPECT_EQ(b.parentWidget(), owner.get());
        folders()->setPath(src + QStringLiteral("/sub"));
        files()->setFileName(QStringLiteral("inner.txt"));
        QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
    });
    browse().SetupBrowse(QStringLiteral("p"), QStringLiteral("t"), src, 0);
    browse().ShowModal(owner.get());
    EXPECT_EQ(info_().file, src + QStringLiteral("/sub/inner.txt"));
    EXPECT_EQ(info_().closeType, FBrowse::bctOK);

    // A handler that closes nothing must still leave the dialog hidden, and the result is a cancel
    // even though the use before it ended with OK.
    FBrowse::setModalHandler([](FBrowse&) {});
    browse().ShowModal(owner.get());
    EXPECT_FALSE(browse().isVisible());
    EXPECT_EQ(info_().closeType, FBrowse::bctCancel);
}

}  // namespace
