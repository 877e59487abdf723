// The zipper's window on its own: what it shows at the end, when it closes, where it goes.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ProgressWindow.h"
#include "RunState.h"
#include "TerminalProgress.h"

namespace {

using pkzip::ProgressWindow;
using pkzip::RunState;

struct Outcome {
    std::string name;
    int exitCode;
    std::vector<std::string> warnings;
    bool closesItself;
    QString headline;
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

class WindowOutcome : public ::testing::TestWithParam<Outcome> {};

TEST_P(WindowOutcome, ClosesItselfOnlyAfterACleanRun)
{
    const Outcome& o = GetParam();
    RunState state;
    state.found(3000);
    state.packed("src/a.txt", 1000);
    for (const auto& w : o.warnings)
        state.message(pkzip::Progress::Kind::Warning, w, "cannot open: Permission denied");
    ProgressWindow w(state, "/tmp/some folder/out.zip", 50);
    w.show();
    w.refresh();
    EXPECT_EQ(w.windowTitle(), "PKZIP.EXE - out.zip");
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(w.findChild<QProgressBar*>("progressBar")->value(), 333);
    EXPECT_EQ(w.findChild<QLabel*>("fileLabel")->text(), "src/a.txt");

    state.message(pkzip::Progress::Kind::Info, "out.zip", "1 added");
    state.finish(o.exitCode);
    w.refresh();
    const QString outcome = w.findChild<QLabel*>("outcomeLabel")->text();
    EXPECT_TRUE(outcome.startsWith(o.headline)) << outcome.toStdString();
    const QString messages = w.findChild<QPlainTextEdit*>("messages")->toPlainText();
    for (const auto& m : o.warnings)
        EXPECT_TRUE(messages.contains(QString::fromStdString(m)));
    EXPECT_EQ(w.findChild<QPushButton*>("closeButton")->isVisible(), !o.closesItself);
    QTest::qWait(300);
    EXPECT_EQ(w.isVisible(), !o.closesItself);
    if (!o.closesItself) {
        QTest::mouseClick(w.findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zipper, WindowOutcome,
    ::testing::Values(Outcome {"done", 0, {}, true, "Done."},
                      Outcome {"warnings", 2, {"src/secret.txt", "src/other.txt"}, false, "Done, with warnings"},
                      Outcome {"nothing_matched", 4, {}, false, "Nothing matched"},
                      Outcome {"disk_full", 8, {}, false, "Disk full: the archive was left"},
                      Outcome {"no_permission", 9, {}, false, "Failed: no permission to write the archive"},
                      Outcome {"changed_meanwhile", 10, {}, false, "Failed: another program changed the archive"}),
    [](const auto& p) { return p.param.name; });

TEST(WindowWait, ShowsTheWaitForTheLockUntilPackingStarts)
{
    RunState state;
    ProgressWindow w(state, "/tmp/out.zip", 50);
    w.show();
    state.message(pkzip::Progress::Kind::Note, "/tmp/out.zip",
                  "waiting for another zipper to finish with this archive");
    w.refresh();
    EXPECT_EQ(w.findChild<QLabel*>("fileLabel")->toolTip(), "waiting for another zipper to finish with this archive");
    EXPECT_TRUE(w.findChild<QPlainTextEdit*>("messages")->toPlainText().isEmpty()) << "a wait is not a problem";
    state.packed("src/a.txt", 10);
    w.refresh();
    EXPECT_EQ(w.findChild<QLabel*>("fileLabel")->toolTip(), "src/a.txt");
}

TEST(WindowStack, WindowsStayOnScreenAndNoneHidesAnother)
{
    const QRect screen(0, 0, 1280, 1024);
    const QSize frame(482, 262);
    std::vector<QRect> placed;
    for (int slot = 0; slot < 40; ++slot) {
        const QRect r(ProgressWindow::slotPosition(screen, frame, slot), frame);
        EXPECT_TRUE(screen.contains(r)) << slot;
        for (size_t other = 0; other < placed.size(); ++other) {
            // A whole screenful side by side; beyond that a window may overlap, never cover.
            if (slot < 6) {
                EXPECT_FALSE(r.intersects(placed[other])) << slot << " " << other;
            }
            EXPECT_NE(r.topLeft(), placed[other].topLeft()) << slot << " " << other;
        }
        placed.push_back(r);
    }
}

TEST(TerminalLine, FitsTheWidthWithoutSplittingACharacter)
{
    const std::string name = "folder/\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4-long-name.txt";
    for (size_t width : {10u, 40u, 50u, 200u}) {
        const std::string l = pkzip::TerminalProgress::line(512 << 20, 1024 << 20, name, width);
        EXPECT_LT(l.size(), width);
        EXPECT_EQ(l.find('\n'), std::string::npos);
        EXPECT_NE(static_cast<unsigned char>(l[l.find("...") == std::string::npos ? 0 : l.find("...") + 3]) & 0xC0,
                  0x80);
    }
    EXPECT_EQ(pkzip::TerminalProgress::line(512 << 20, 1024 << 20, "a\nb", 200),
              "PKZIP.EXE: 50% 512.0 MiB of 1.0 GiB a?b");
}

}  // namespace

int main(int argc, char** argv)
{
    // Also when ctest lists the cases, which it does without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
