#include "WorkbenchFixture.h"

#include "settings/SettingsState.h"

#include <QDialog>
#include <QDropEvent>
#include <QMimeData>

#include <sys/stat.h>

using testsupport::messages;

namespace {

struct DropResult {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A drop as a file manager makes it: enter, move, drop, on one spot of the widget.
DropResult drop(QWidget* target, const QByteArray& uriList, QPoint at = {},
                Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
{
    QMimeData data;
    data.setData("text/uri-list", uriList);
    if (at.isNull())
        at = target->rect().center();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return {};
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return {dropped.isAccepted(), dropped.dropAction()};
}

// A local path as a file manager writes it in a URI: every byte outside the unreserved set escaped.
QByteArray uri(const QString& path) { return "file://" + QFile::encodeName(path).toPercentEncoding("/") + "\r\n"; }

}  // namespace

class Drops : public Workbench {
protected:
    void SetUp() override
    {
        Workbench::SetUp();
        root = testsupport::tempDir();
        start();
        ASSERT_TRUE(loaded);
        testsupport::clearMessages();
    }

    QString folder(const QString& name)
    {
        const QString path = root + "/" + name;
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        return path;
    }
    QString file(const QString& name)
    {
        const QString path = root + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }
    // The panel's point on the band of a row, left of its fields: over its tick box.
    QPoint onRow(int row) const { return w->ckbxDoZip(row)->geometry().center(); }

    QString root;
};

// Each kind of field takes what a file manager drops on it, names in any form a URI gives them,
// and the value is in the store at once, as the next start reads it.
TEST_F(Drops, FieldTakesTheDroppedPathAndKeepsItAtOnce)
{
    const QString blank = folder("with blank");
    const QString accented = folder("ünïcödé");
    const QString percent = folder("per%cent");
    const QString spaced = file("a b.txt");
    const QString archive = file("Old Archive.ZIP");
    const QString zipper = file("PKZIP.EXE");
    struct Case {
        PathField* field;
        QByteArray uriList;
        QString value;
        const char* section;
        const char* key;
    } cases[] = {
        {w->tbxSourcePath(1), uri(blank), blank + "/*.*", "SPTH", "1"},
        {w->tbxSourcePath(2), uri(accented), accented + "/*.*", "SPTH", "2"},
        // As some file managers send it: the host named, the characters raw, a comment line.
        {w->tbxSourcePath(3), "# from a file manager\r\nfile://localhost" + accented.toUtf8() + "\r\n",
         accented + "/*.*", "SPTH", "3"},
        {w->tbxSourcePath(4), uri(percent), percent + "/*.*", "SPTH", "4"},
        {w->tbxSourcePath(5), uri(spaced), spaced, "SPTH", "5"},
        {w->tbxDestPath(1), uri(blank), blank + "/with blank.zip", "DPTH", "1"},
        {w->tbxDestPath(2), uri(archive), archive, "DPTH", "2"},
        {w->tbxPkPath(), uri(zipper), zipper, "PKPATH", "1"},
    };
    ASSERT_TRUE(uri(percent).contains("per%25cent"));
    for (const Case& c : cases) {
        const DropResult r = drop(c.field, c.uriList);
        EXPECT_TRUE(r.accepted) << c.uriList.toStdString();
        EXPECT_EQ(r.action, Qt::LinkAction) << "never a move, which would let the file manager delete it";
        EXPECT_EQ(c.field->text(), c.value);
    }
    // Ctrl+Z in the field takes a drop back, as it takes back a paste.
    QTest::keyClick(w->tbxSourcePath(5), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->tbxSourcePath(5)->text(), "");
    testsupport::pumpEvents();
    EXPECT_TRUE(messages().empty()) << messages().front().text.toStdString();
    EXPECT_EQ(w->LastPathField(), nullptr) << "a drop is no focus: Browse still asks for a field";

    const settings::SettingsState nextRun;
    for (const Case& c : cases)
        EXPECT_EQ(setting(c.section, c.key), c.field == w->tbxSourcePath(5) ? spaced : c.value) << c.key;
}

// What a field cannot take is refused in one message, and neither the field nor the store changes.
TEST_F(Drops, RefusedDropChangesNothingAndSaysWhy)
{
    const QString plain = file("notes.txt");
    const QString place = folder("place");
    const QString broken = folder("line\nbreak");
    struct Case {
        PathField* field;
        QByteArray uriList;
        QString says;
    } cases[] = {
        {w->tbxSourcePath(1), "sftp://server/home/user/data\r\n",
         "sftp://server/home/user/data is not a folder or file of this computer"},
        {w->tbxSourcePath(1), "file://elsewhere.example/data\r\n", "is on another computer"},
        {w->tbxSourcePath(1), "file://" + QFile::encodeName(root).toPercentEncoding("/") + "/caf%E9\r\n",
         "is not UTF-8"},
        {w->tbxSourcePath(1), uri(broken), "line break"},
        {w->tbxSourcePath(1), uri(root + "/gone"), root + "/gone is not an existing folder or file"},
        {w->tbxDestPath(1), uri(plain), plain + " is not a ZIP archive"},
        {w->tbxDestPath(1), "file:///\r\n", "/ has no name to give its archive"},
        {w->tbxPkPath(), uri(place), place + " is a folder"},
        {w->tbxPkPath(), uri(plain) + uri(plain), "Only one program file"},
    };
    for (const Case& c : cases) {
        testsupport::clearMessages();
        c.field->setText("/before");
        drop(c.field, c.uriList);
        EXPECT_EQ(c.field->text(), "/before");
        testsupport::pumpEvents();
        ASSERT_EQ(messages().size(), 1u) << c.uriList.toStdString();
        EXPECT_TRUE(messages()[0].text.startsWith("Nothing was dropped.")) << messages()[0].text.toStdString();
        EXPECT_TRUE(messages()[0].text.contains(c.says)) << messages()[0].text.toStdString();
        EXPECT_EQ(messages()[0].look, platform::MsgLook::Exclamation);
    }
    const settings::SettingsState nextRun;
    EXPECT_EQ(setting("SPTH", "1"), "<missing>");
    EXPECT_EQ(setting("DPTH", "1"), "<missing>");
    EXPECT_EQ(setting("PKPATH", "1"), "<missing>");
}

// Folders dropped on the rows go into the empty rows from the one under the pointer down, each
// with its archive beside it, ticked; filled rows are left as they are.
TEST_F(Drops, FoldersDroppedOnTheRowsFillEmptyRowsFromThePointerDown)
{
    fillRow(3, "/kept/*.*", "");
    fillRow(5, "", "/kept.zip");
    fillRow(1, "", "");
    for (int row = 1; row <= FQuarnoMain::kRows; ++row)
        w->ckbxDoZip(row)->setCheckState(Qt::Unchecked);
    const QStringList folders {folder("one"), folder("two words"), folder("drei"), folder("vier")};
    QByteArray list;
    for (const QString& f : folders)
        list += uri(f);

    const DropResult r = drop(w->pbScroll(), list, onRow(2));
    EXPECT_TRUE(r.accepted);
    const int filled[] = {2, 4, 6, 7};
    for (int i = 0; i < 4; ++i) {
        const int row = filled[i];
        EXPECT_EQ(w->tbxSourcePath(row)->text(), folders[i] + "/*.*") << row;
        EXPECT_EQ(w->tbxDestPath(row)->text(), folders[i] + ".zip") << row;
        EXPECT_EQ(w->ckbxDoZip(row)->checkState(), Qt::Checked) << row;
    }
    EXPECT_EQ(w->tbxSourcePath(1)->text(), "") << "above the pointer";
    EXPECT_EQ(w->tbxSourcePath(3)->text(), "/kept/*.*");
    EXPECT_EQ(w->tbxDestPath(3)->text(), "");
    EXPECT_EQ(w->tbxSourcePath(5)->text(), "");
    EXPECT_EQ(w->ckbxDoZip(3)->checkState(), Qt::Unchecked);
    testsupport::pumpEvents();
    EXPECT_TRUE(messages().empty());

    // Several folders dropped on one field start at that field's row; what does not fit below,
    // is already a row's archive or is not a local folder is told in one message.
    fillRow(19, "/kept19/*.*", "/kept19.zip");
    const QString last = folder("last");
    const QString late = folder("late");
    drop(w->tbxDestPath(18), uri(folders[0]) + "sftp://server/x\r\n" + uri(last) + uri(late) + uri(root + "/gone"));
    EXPECT_EQ(w->tbxSourcePath(18)->text(), last + "/*.*");
    testsupport::pumpEvents();
    ASSERT_EQ(messages().size(), 1u);
    const QString told = messages()[0].text;
    EXPECT_TRUE(told.contains(folders[0] + ": its archive " + folders[0] + ".zip is already the destination of row 2"))
        << told.toStdString();
    EXPECT_TRUE(told.contains("sftp://server/x is not a folder or file of this computer")) << told.toStdString();
    EXPECT_TRUE(told.contains(root + "/gone is not an existing folder or file")) << told.toStdString();
    EXPECT_EQ(w->tbxSourcePath(20)->text(), late + "/*.*") << told.toStdString();

    // Past the last row nothing fits.
    testsupport::clearMessages();
    const QString more = folder("more");
    drop(w->pbScroll(), uri(more), onRow(20) + QPoint(0, 40));
    testsupport::pumpEvents();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "There are not enough empty rows from row 20 down.  These did not fit:\r\n" + more);

    const settings::SettingsState nextRun;
    EXPECT_EQ(setting("SPTH", "7"), folders[3] + "/*.*");
    EXPECT_EQ(setting("DPTH", "7"), folders[3] + ".zip");
    EXPECT_EQ(setting("ZP", "7"), "1");
    EXPECT_EQ(setting("SPTH", "20"), late + "/*.*");
}

// A start with folders, and folders handed over by a later start, fill rows the same way.
TEST_F(Drops, OpenedPathsFillRowsFromTheFirstAndNameWhatWasNotTaken)
{
    fillRow(1, "/kept/*.*", "/kept.zip");
    const QString data = folder("data");
    const QString report = file("report.txt");
    w->OpenPaths({data, report, root + "/gone"}, {"caf?: its name is not UTF-8"});
    EXPECT_EQ(w->tbxSourcePath(2)->text(), data + "/*.*");
    EXPECT_EQ(w->tbxSourcePath(3)->text(), report);
    EXPECT_EQ(w->tbxDestPath(3)->text(), root + "/report.zip");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              "These were not added:\r\ncaf?: its name is not UTF-8\r\n" + root
                  + "/gone is not an existing folder or file");
}

// Where no change may be made now, the drag is not taken: the file manager keeps it all.
TEST_F(Drops, NoDropIsTakenWhileTheWindowCannotChange)
{
    const QString data = folder("data");
    EXPECT_FALSE(drop(w->tbxSourcePath(1), uri(data), {}, Qt::MoveAction).accepted) << "only a move offered";
    w->tbxSourcePath(1)->setReadOnly(true);
    EXPECT_FALSE(drop(w->tbxSourcePath(1), uri(data)).accepted);
    w->tbxSourcePath(1)->setReadOnly(false);
    {
        QDialog dialog(w);
        dialog.setModal(true);
        dialog.show();
        EXPECT_FALSE(drop(w->tbxSourcePath(1), uri(data)).accepted);
        EXPECT_FALSE(drop(w->pbScroll(), uri(data), onRow(1)).accepted);
    }
    EXPECT_EQ(w->tbxSourcePath(1)->text(), "");
    EXPECT_TRUE(drop(w->tbxSourcePath(1), uri(data), {}, Qt::CopyAction | Qt::MoveAction).accepted);
    EXPECT_EQ(w->tbxSourcePath(1)->text(), data + "/*.*");
}

// A kiosk's settings may not be written: drops fill the rows as usual, and nothing more is said.
TEST_F(Drops, ReadOnlySettingsTakeDropsInMemoryOnly)
{
    if (testsupport::rerunUnprivileged())
        return;
    const QString data = folder("data");
    const QString settingsFolder = QFileInfo(settings::settingsFilePath("Quarno")).absolutePath();
    QDir().mkpath(settingsFolder);
    const QByteArray name = QFile::encodeName(settingsFolder);
    ASSERT_EQ(::chmod(name.constData(), 0555), 0);
    const struct Writable {
        QByteArray name;
        ~Writable() { ::chmod(name.constData(), 0755); }
    } writableAfter {name};
    restart();
    testsupport::clearMessages();
    drop(w->pbScroll(), uri(data), onRow(1));
    EXPECT_EQ(w->tbxSourcePath(1)->text(), data + "/*.*");
    EXPECT_EQ(setting("SPTH", "1"), data + "/*.*");
    testsupport::pumpEvents();
    EXPECT_TRUE(messages().empty()) << messages().front().text.toStdString();
    EXPECT_FALSE(QFile::exists(settings::settingsFilePath("Quarno")));
}
