/*
 * Checks the open and save dialog wrapper from the record it builds to the texts and flags it
 * hands back, and then the Qt backend that shows a real dialog. The fixture puts in a backend that
 * stores each record and returns answer, so no window opens in those tests. The later tests
 * configure a QFileDialog directly or drive one with a timer while the call blocks in its modal
 * loop. Backend and one-shot answer are shared by the whole process, so the fixture clears both
 * after each test.
 */
#include "TestSupport.h"

#include "dialogs/BFileCDLG.h"
#include "platform/Failure.h"
#include "platform/FileDialogBackend.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using platform::FileDialogChoice;
using platform::FileDialogKind;
using platform::OpenFileName;

// The count is explicit because the record's texts are padded and separated with NULs, and
// comparing QStrings takes these into account.
QString nuls(qsizetype n) { return QString(n, QChar(0)); }

// Records every record the dialog is asked with and answers with a fixed choice.
class BFileCDLGTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda holds this, so TearDown must remove it before the fixture dies. It reads
        // answer at the time of the call, which lets a test change the answer between dialogs.
        platform::setFileDialogBackend([this](FileDialogKind kind, const OpenFileName& record) {
            asked.push_back(record);
            kinds.push_back(kind);
            return answer;
        });
    }
    void TearDown() override
    {
        platform::setFileDialogBackend({});
        platform::setNextFileName(QString());
        // Drop a one-shot answer a test may have left unused.
        platform::setFileDialogBackend(
            [](FileDialogKind, const OpenFileName&) { return std::optional<FileDialogChoice>(); });
        // Setting an empty next name arms a one-shot cancel, and this call uses it up. If nothing
        // is armed, the stub backend above answers with a cancel, so no real dialog can open here.
        OpenFileName r;
        r.lStructSize = platform::kOpenFileNameSize;
        platform::GetSaveFileName(r);
        platform::setFileDialogBackend({});
    }

    // Empty by default, which stands for a cancelled dialog; a test that wants a confirmed file
    // must fill it first.
    std::optional<FileDialogChoice> answer;
    std::vector<OpenFileName> asked;
    std::vector<FileDialogKind> kinds;
};

TEST_F(BFileCDLGTest, DestinationBrowseBuildsTheRecordTheWayTheMainWindowAsksForIt)
{
    QWidget owner;
    QString name;
    const bool ok = BFileCDLG::ShowSaveDialog(name, {}, 6, &owner, QStringLiteral("Zip Files(*.zip)|*.zip"), {}, {},
                                              QStringLiteral("Browse for destination ZIP"), QStringLiteral(".Zip"));
    EXPECT_FALSE(ok);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(kinds[0], FileDialogKind::Save);
    const OpenFileName& r = asked[0];
    EXPECT_EQ(r.lStructSize, 76u);
    EXPECT_EQ(r.hwndOwner, &owner);
    // The bar between label and pattern becomes a NUL, and two NULs end the list.
    EXPECT_EQ(r.lpstrFilter, QStringLiteral("Zip Files(*.zip)") + nuls(1) + QStringLiteral("*.zip") + nuls(2));
    EXPECT_EQ(r.nFilterIndex, 1);
    // An empty name still gives a full buffer of 128 characters, while the record states 127, one
    // less than the buffer holds.
    EXPECT_EQ(r.lpstrFile, nuls(128));
    EXPECT_EQ(r.nMaxFile, 127u);
    EXPECT_EQ(r.lpstrFileTitle, nuls(128));
    EXPECT_EQ(r.nMaxFileTitle, 127u);
    // An omitted text stays unset, which is different from an empty one.
    EXPECT_FALSE(r.lpstrInitialDir.has_value());
    EXPECT_EQ(r.lpstrTitle, QStringLiteral("Browse for destination ZIP"));
    EXPECT_EQ(r.Flags, 6u);
    EXPECT_EQ(r.lpstrDefExt, QStringLiteral(".Zip"));
}

TEST_F(BFileCDLGTest, OmittedArgumentsTakeTheirDefaults)
{
    QString name = QStringLiteral("start.zip");
    BFileCDLG::ShowOpenDialog(name);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(kinds[0], FileDialogKind::Open);
    const OpenFileName& r = asked[0];
    EXPECT_EQ(r.hwndOwner, nullptr);
    // The default pattern keeps its leading space; the backend has to trim it when it builds the
    // Qt filter.
    EXPECT_EQ(r.lpstrFilter, QStringLiteral("All (*.*)") + nuls(1) + QStringLiteral(" *.*") + nuls(2));
    EXPECT_EQ(r.nFilterIndex, 1);
    // The name's 9 characters and 119 NULs fill the 128-character buffer.
    EXPECT_EQ(r.lpstrFile, QStringLiteral("start.zip") + nuls(119));
    EXPECT_EQ(r.Flags, 0u);
    EXPECT_FALSE(r.lpstrTitle.has_value());
    EXPECT_FALSE(r.lpstrDefExt.has_value());
}

TEST_F(BFileCDLGTest, FlagsAreMaskedBeforeTheyReachTheDialog)
{
    struct Case {
        int32_t in;
        uint32_t reaches;
    };
    // Passing -1 sets every bit and so reveals the whole mask, 0x1FF1F. It drops 0x20, 0x40 and
    // 0x80 and everything above 0x1FFFF: 0x21000 loses 0x20000 and arrives as 0x1000, while
    // 0x80020 loses both its bits and arrives as 0.
    const Case cases[]
        = {{6, 6u}, {0x80020, 0u}, {0x20 | 0x40 | 0x80, 0u}, {0x1FF1F, 0x1FF1Fu}, {0x21000, 0x1000u}, {-1, 0x1FF1Fu}};
    for (const Case& c : cases) {
        QString name;
        BFileCDLG::ShowSaveDialog(name, {}, c.in);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().Flags, c.reaches) << std::hex << c.in;
    }
}

TEST_F(BFileCDLGTest, CancelClearsEveryOutput)
{
    QString name = QStringLiteral("old.zip");
    QString title = QStringLiteral("old title");
    int32_t flags = 6;
    // Title and flags are passed by address here, so the call can write them back. A cancel must
    // clear them too, or a caller could take the old name for a new choice.
    EXPECT_FALSE(BFileCDLG::ShowSaveDialog(name, &title, &flags));
    EXPECT_EQ(name, QString());
    EXPECT_EQ(title, QString());
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(asked.size(), 1u);
    // The old title still went into the dialog, padded to 128 characters; it is cleared
    // afterwards.
    EXPECT_EQ(asked[0].lpstrFileTitle, QStringLiteral("old title") + nuls(119));
}

TEST_F(BFileCDLGTest, ConfirmedFileComesBackWithTitleFlagsAndDefaultExtension)
{
    struct Case {
        QString chosen, wantName, wantTitle;
        int32_t wantFlags;
    };
    // The extension is added only when the file name has none, so the dot in the folder /out.d
    // does not count. Comparison with .Zip ignores case: a.zip is left alone and its flags stay 6.
    // With a.txt the name is kept as well, but bit 0x400 is set to report the different extension.
    const Case cases[] = {
        {QStringLiteral("/out/a"), QStringLiteral("/out/a.Zip"), QStringLiteral("a.Zip"), 6},
        {QStringLiteral("/out/a.zip"), QStringLiteral("/out/a.zip"), QStringLiteral("a.zip"), 6},
        {QStringLiteral("/out/a.txt"), QStringLiteral("/out/a.txt"), QStringLiteral("a.txt"), 6 | 0x400},
        {QStringLiteral("/out.d/a"), QStringLiteral("/out.d/a.Zip"), QStringLiteral("a.Zip"), 6},
    };
    for (const Case& c : cases) {
        answer = FileDialogChoice {c.chosen, 1};
        QString name;
        QString title;
        int32_t flags = 6;
        EXPECT_TRUE(BFileCDLG::ShowSaveDialog(name, &title, &flags, nullptr, {}, {}, {}, {}, QStringLiteral(".Zip")));
        EXPECT_EQ(name, c.wantName);
        EXPECT_EQ(title, c.wantTitle);
        EXPECT_EQ(flags, c.wantFlags) << c.chosen.toStdString();
    }
}

TEST_F(BFileCDLGTest, PathsUpTo126CharactersFitAndLongerOnesFailLikeACancel)
{
    // The folder part is 1 + 100 + 1 = 102 characters long, so 24 or 25 letters follow to reach
    // 126 or 127. The stated size of 127 has to cover the closing NUL as well, which leaves room
    // for 126.
    const QString dir = QStringLiteral("/") + QString(100, QLatin1Char('d')) + QStringLiteral("/");
    for (qsizetype length : {qsizetype(126), qsizetype(127)}) {
        const QString chosen = dir + QString(length - dir.size(), QLatin1Char('f'));
        answer = FileDialogChoice {chosen, 1};
        QString name;
        int32_t flags = 6;
        const bool ok = BFileCDLG::ShowSaveDialog(name, {}, &flags);
        EXPECT_EQ(ok, length == 126) << length;
        EXPECT_EQ(name, length == 126 ? chosen : QString());
        EXPECT_EQ(flags, length == 126 ? 6 : 0);
    }
}

TEST_F(BFileCDLGTest, IncomingTextsLongerThanTheBufferFailBeforeAnyDialog)
{
    // Exactly 128 characters fill the buffer and are accepted. One more must throw before the
    // backend is asked, which is why the count of records stays at 1 to the end of the test.
    QString name(128, QLatin1Char('n'));
    EXPECT_NO_THROW(BFileCDLG::ShowSaveDialog(name));
    EXPECT_EQ(asked.size(), 1u);

    name = QString(129, QLatin1Char('n'));
    try {
        BFileCDLG::ShowSaveDialog(name);
        ADD_FAILURE() << "no failure";
    } catch (const platform::Failure& f) {
        EXPECT_EQ(f.code(), platform::err::InvalidCall);
    }
    QString shortName;
    // The title has the same limit as the name, and the open dialog applies it too.
    EXPECT_THROW(BFileCDLG::ShowOpenDialog(shortName, QString(129, QLatin1Char('t'))), platform::Failure);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(BFileCDLGTest, ShorterAnswerIsNotJoinedToTheRestOfALongerIncomingName)
{
    // StripNulls removes NULs wherever they stand and joins what is left, so old text remaining
    // behind the answer would end up glued to it. The 6 characters of /b.zip go over a
    // 32-character name, which would leave plenty to join.
    answer = FileDialogChoice {QStringLiteral("/b.zip"), 1};
    QString name = QStringLiteral("/a/much/longer/incoming/name.zip");
    QString title = QStringLiteral("longer-incoming-title.zip");
    ASSERT_TRUE(BFileCDLG::ShowSaveDialog(name, &title));
    EXPECT_EQ(name, QStringLiteral("/b.zip"));
    EXPECT_EQ(title, QStringLiteral("b.zip"));
}

TEST_F(BFileCDLGTest, NextFileNameAnswersOneDialogOnly)
{
    // The armed name takes the place of the backend, so nothing is recorded in asked, yet it still
    // gets the default extension like any confirmed file.
    platform::setNextFileName(QStringLiteral("/out/next"));
    QString name;
    EXPECT_TRUE(BFileCDLG::ShowSaveDialog(name, {}, {}, nullptr, {}, {}, {}, {}, QStringLiteral(".Zip")));
    EXPECT_EQ(name, QStringLiteral("/out/next.Zip"));
    EXPECT_TRUE(asked.empty());

    // An empty next name counts as a cancel, not as nothing armed: the call returns false, clears
    // name and still skips the backend.
    platform::setNextFileName(QString());
    name = QStringLiteral("kept?");
    EXPECT_FALSE(BFileCDLG::ShowSaveDialog(name));
    EXPECT_EQ(name, QString());
    EXPECT_TRUE(asked.empty());
    // The record is kept for lastFileDialogRecord even when the one-shot answers in the backend's
    // place.
    EXPECT_EQ(platform::lastFileDialogRecord().lStructSize, 76u);

    // The one-shot was used up by the call before, so this one reaches the backend.
    BFileCDLG::ShowSaveDialog(name);
    EXPECT_EQ(asked.size(), 1u);
}

TEST(BFileCDLGHelpers, StripNullsAndTitles)
{
    QString text = QChar(0) + QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QString(3, QChar(0));
    // The argument is changed in place as well as returned, and NULs at the start, in the middle
    // and at the end all go.
    EXPECT_EQ(BFileCDLG::StripNulls(text), QStringLiteral("ab"));
    EXPECT_EQ(text, QStringLiteral("ab"));

    EXPECT_EQ(BFileCDLG::GetTitleFromPath(QStringLiteral("/out/a.zip")), QStringLiteral("a.zip"));
    EXPECT_EQ(BFileCDLG::GetTitleFromPath(QStringLiteral("a.zip")), QStringLiteral("a.zip"));
    // A path that ends in a separator, or a last part with a wildcard, names no single file and
    // gives an empty title.
    EXPECT_EQ(BFileCDLG::GetTitleFromPath(QStringLiteral("/out/")), QString());
    EXPECT_EQ(BFileCDLG::GetTitleFromPath(QStringLiteral("/out/*.zip")), QString());
    // 127 characters is the longest title returned; one more gives an empty text, not a shortened
    // one.
    EXPECT_EQ(BFileCDLG::GetTitleFromPath(QStringLiteral("/out/") + QString(127, QLatin1Char('t'))),
              QString(127, QLatin1Char('t')));
    EXPECT_EQ(BFileCDLG::GetTitleFromPath(QStringLiteral("/out/") + QString(128, QLatin1Char('t'))), QString());
}

// The real backend: a QFileDialog set up from the record.
TEST(FileDialogBackend, QtDialogHonoursFilterOverwritePromptAndDefaultExtension)
{
    OpenFileName r;
    r.lStructSize = platform::kOpenFileNameSize;
    r.lpstrFilter = QStringLiteral("Zip Files(*.zip)") + nuls(1) + QStringLiteral("*.zip") + nuls(1)
        + QStringLiteral("All (*.*)") + nuls(1) + QStringLiteral(" *.*;*.7z") + nuls(2);
    // The index counts from 1, so 2 selects the second pair, All (*.*).
    r.nFilterIndex = 2;
    r.lpstrTitle = QStringLiteral("Browse for destination ZIP");
    r.lpstrDefExt = QStringLiteral(".Zip");
    r.lpstrFile = nuls(128);
    r.nMaxFile = 127;

    // The two values differ just in bit 0x2, which asks for the overwrite question; without it Qt
    // is told not to confirm.
    for (uint32_t flags : {6u, 4u}) {
        r.Flags = flags;
        QFileDialog d;
        platform::configureFileDialog(d, FileDialogKind::Save, r);
        // Qt wants patterns separated by spaces: " *.*;*.7z" loses its leading space, the
        // semicolon becomes a space, and *.* becomes *, which also matches names without a dot.
        EXPECT_EQ(d.nameFilters(),
                  (QStringList {QStringLiteral("Zip Files(*.zip) (*.zip)"), QStringLiteral("All (*.*) (* *.7z)")}));
        EXPECT_EQ(platform::selectedFilterIndex(d, 0), 2);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Browse for destination ZIP"));
        // The suffix is held without its dot, since Qt puts one in itself.
        EXPECT_EQ(d.defaultSuffix(), QStringLiteral("Zip"));
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(d.testOption(QFileDialog::DontConfirmOverwrite), flags == 4u);
    }
}

// The save dialog's detail view shows its size, type and date columns whole, within the view.
TEST(FileDialogBackend, SaveDialogDetailColumnsFit)
{
    const QString dir = testsupport::tempDir();
    // The file gives the view a row whose name and date can be measured below.
    QFile file(dir + QStringLiteral("/archive.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    OpenFileName r;
    r.lStructSize = platform::kOpenFileNameSize;
    r.lpstrFile = nuls(128);
    r.nMaxFile = 127;
    r.lpstrInitialDir = dir;

    QFileDialog d;
    platform::configureFileDialog(d, FileDialogKind::Save, r);
    d.show();
    // Column widths are settled while events are handled, so measuring before this would read
    // sizes from before the layout.
    testsupport::pumpEvents();
    auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(tree);
    const QHeaderView* header = tree->header();
    const QFontMetrics fm(tree->font());
    // The expected width uses the real date in the locale's short format, so the check adapts to
    // the machine's language and font.
    const int date = fm.horizontalAdvance(QLocale().toString(QFileInfo(file).lastModified(), QLocale::ShortFormat));
    for (int column = 1; column <= 3; ++column) {
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), tree->viewport()->width())
            << column;
        // The size hint is the width a column needs to show its content, so a smaller section
        // would cut text off.
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    }
    EXPECT_GT(header->sectionSize(3), date);
    EXPECT_GT(header->sectionSize(0), fm.horizontalAdvance(QStringLiteral("archive.zip")));
    d.hide();
}

// Drives the real QFileDialog: a typed name gets the default extension, and an existing
// file is replaced only after the overwrite question is answered.
TEST(FileDialogBackend, RealSaveDialogAddsExtensionAndAsksBeforeReplacing)
{
    const QString dir = testsupport::tempDir();
    {
        // The inner block closes the file before a dialog opens. Its name carries the default
        // extension exactly as .Zip, so that typing old leads to this very file on a
        // case-sensitive file system.
        QFile existing(dir + QStringLiteral("/old.Zip"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString typed;
        QString want;
        bool expectQuestion;
    };
    const Case cases[] = {{QStringLiteral("new"), dir + QStringLiteral("/new.Zip"), false},
                          {QStringLiteral("old"), dir + QStringLiteral("/old.Zip"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        bool asked = false;
        bool timedOut = false;
        bool typedIn = false;
        QTimer driver;
        driver.setInterval(20);
        // The save call blocks until the dialog closes, so a repeating timer does the user's part
        // from inside the modal loop. The question box is looked for first, because while it is
        // open it is the active modal widget in front of the file dialog.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                box->button(QMessageBox::Yes)->click();
                return;
            }
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fd || !fd->isVisible() || fd->property("typed").toBool())
                return;
            // The mark sits on the dialog itself, so later ticks do not type again while a new
            // dialog starts without it.
            fd->setProperty("typed", true);
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                // Rejecting lets the blocked call return, so that the check on typedIn can report
                // the missing field.
                driver.stop();
                fd->reject();
                return;
            }
            typedIn = true;
            edit->setText(c.typed);
            // Deferred: the overwrite question runs a modal loop inside the key press, and this
            // timer cannot fire again until its own slot returns.
            QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
        });
        QTimer::singleShot(10000, [&] {
            timedOut = true;
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        driver.start();
        QString name;
        const bool ok = BFileCDLG::ShowSaveDialog(name, {}, 6, nullptr, QStringLiteral("Zip Files(*.zip)|*.zip"), {},
                                                  dir, {}, QStringLiteral(".Zip"));
        driver.stop();
        ASSERT_TRUE(typedIn) << "the dialog has no file name field";
        ASSERT_FALSE(timedOut);
        EXPECT_TRUE(ok);
        EXPECT_EQ(name, c.want);
        EXPECT_EQ(asked, c.expectQuestion);
    }
}

}  // namespace
