/*
 * Follows a failure from the text of its message box up to the event loop. ReportError formats and
 * counts; Guarded and quietStep run a callable and decide which of its exceptions become reports.
 * The tests read the outcome from the recorded messages, the return values and the report count.
 */
#include "TestSupport.h"

#include "common/CommonState.h"
#include "common/stdBGenlCommon.h"
#include "platform/Failure.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace stdBGenlCommon;
using testsupport::messages;

namespace {
// The count is the running number of the report, not a total, so each expected text differs in its
// last line.
QString expectedReport(const QString& heading, const QString& location, const QString& description, int count)
{
    return heading + "\r\n\r\n   Location:\t\t" + location + "\r\n   Description:\t" + description + "\r\n   Count:\t\t"
        + QString::number(count);
}
}  // namespace

TEST(ReportError, ShowsThreeReportsThenCountsSilently)
{
    // Sets the message caption to the program title, which the loop at the end expects on each
    // box.
    InitCommon();
    EXPECT_FALSE(ReportError("A.One", 5, "first"));
    EXPECT_FALSE(ReportError("A.Two", 53, "second"));
    EXPECT_TRUE(ReportError("A.Three", 482, "third"));
    // 483 is a printing code and would give true within the limit; as the fourth report it gives
    // false and shows no box.
    EXPECT_FALSE(ReportError("A.Four", 483, "fourth, a printing failure past the limit"));
    EXPECT_FALSE(ReportError("A.Five", 5, "fifth"));
    // The count goes on past the three boxes shown.
    EXPECT_EQ(reportCount(), 5);
    ASSERT_EQ(messages().size(), 3u);
    EXPECT_EQ(messages()[0].text, expectedReport("Error.", "A.One", "first", 1));
    EXPECT_EQ(messages()[1].text, expectedReport("Error.", "A.Two", "second", 2));
    EXPECT_EQ(messages()[2].text, expectedReport("Unable to print.  Aborting printout.", "A.Three", "third", 3));
    for (const auto& m : messages()) {
        EXPECT_EQ(m.caption, "Quarno");
        EXPECT_EQ(m.look, platform::MsgLook::Plain);
    }
}

TEST(ReportError, HeadingAndResultDependOnlyOnPrintingCodes)
{
    // 481 and 485 sit just outside the printing range 482 to 484, and -482 shows that the sign
    // matters.
    const struct {
        int16_t code;
        bool printing;
    } cases[] = {{481, false}, {482, true}, {483, true}, {484, true}, {485, false}, {0, false}, {-482, false}};
    for (const auto& c : cases) {
        // Without a new state the fourth of these cases would pass the three-box limit and show
        // nothing.
        const CommonState fresh;  // counts from zero again
        testsupport::clearMessages();
        EXPECT_EQ(ReportError("X.Y", c.code, "d"), c.printing) << c.code;
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].text.startsWith("Unable to print.  Aborting printout.\r\n"), c.printing) << c.code;
        EXPECT_FALSE(messages()[0].text.contains(QString::number(c.code)) && c.code != 0) << "the code is never shown";
    }
}

TEST(ReportError, EmptyTextsLeaveBareLines)
{
    ReportError("", 5, "");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "Error.\r\n\r\n   Location:\t\t\r\n   Description:\t\r\n   Count:\t\t1");
}

TEST(ReportError, FailingBoxFallsBackToErrorInErrorHandler)
{
    QStringList shown;
    int calls = 0;
    // Only the first call throws: the report's own box fails, and the fallback text then gets
    // through.
    platform::setMessageSink([&](const QString&, const QString& text, platform::MsgLook) {
        ++calls;
        shown << text;
        if (calls == 1)
            throw platform::Failure(7);
    });
    EXPECT_FALSE(ReportError("X.Y", 5, "d"));
    EXPECT_EQ(shown.last(), "Error in error handler.");
    // The report counts although its box failed, and the fallback box adds nothing to the count.
    EXPECT_EQ(reportCount(), 1);
}

TEST(Guarded, ReportsEachFailingStepAndRunsTheNextOnes)
{
    // Each callable notes its number before it throws, so the list proves that a failure did not
    // stop the later steps.
    std::vector<int> ran;
    Guarded g("Test.Procedure");
    EXPECT_FALSE(g.step([&] {
        ran.push_back(1);
        throw platform::Failure(53, "gone");
    }));
    EXPECT_TRUE(g.step([&] { ran.push_back(2); }));
    EXPECT_FALSE(g.step([&] {
        ran.push_back(3);
        throw std::runtime_error("plain exception");
    }));
    EXPECT_FALSE(g.step([&] {
        ran.push_back(4);
        // An int is no std::exception, so this passes only if step catches every type.
        throw 42;
    }));
    EXPECT_EQ(ran, (std::vector<int> {1, 2, 3, 4}));
    // Four steps ran, but the second succeeded and left no message.
    ASSERT_EQ(messages().size(), 3u);
    EXPECT_TRUE(messages()[0].text.contains("Test.Procedure\r\n   Description:\tgone\r\n"));
    EXPECT_TRUE(messages()[1].text.contains("plain exception"));
}

TEST(Guarded, AQuietStepIgnoresFailuresButReportsRunningOutOfMemory)
{
    int ran = 0;
    quietStep("Test.Quiet", [&] {
        ++ran;
        throw platform::Failure(53, "gone");
    });
    quietStep("Test.Quiet", [&] {
        ++ran;
        throw std::runtime_error("plain exception");
    });
    EXPECT_TRUE(messages().empty());
    quietStep("Test.Quiet", [&] {
        ++ran;
        throw std::bad_alloc();
    });
    // All three callables ran up to their throw, so the two silent ones were swallowed, not
    // skipped.
    EXPECT_EQ(ran, 3);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.contains("Test.Quiet\r\n   Description:\tOut of memory\r\n"))
        << messages()[0].text.toStdString();
}

TEST(Guarded, CodesBeyondSixteenBitsAreNeverPrintingFailures)
{
    EXPECT_EQ(narrowCode(53), 53);
    EXPECT_EQ(narrowCode(-32768), -32768);
    // 65536 + 482 cut to 16 bits would be 482, a printing code. Codes too large become 32767
    // instead.
    EXPECT_EQ(narrowCode(65536 + 482), 32767);
    Guarded g("Test.Wide");
    g.step([] { throw platform::Failure(65536 + 482, "wide"); });
    // The plain heading shows that the wide code was not taken for 482.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.startsWith("Error.\r\n"));
}

TEST(InitCommon, FillsTheFactsFromTheVersionRecord)
{
    InitCommon();
    EXPECT_EQ(App().title, "Quarno");
    EXPECT_EQ(App().major, 1);
    EXPECT_EQ(App().minor, 5);
    EXPECT_FALSE(App().copyright.isEmpty());
    // InitCommon also hands the title to the message boxes as their caption.
    EXPECT_EQ(platform::messageCaption(), "Quarno");
}

namespace {
class Throwing : public QObject {
protected:
    bool event(QEvent* e) override
    {
        // Only the user event throws, so other events reach QObject as usual.
        if (e->type() == QEvent::User)
            throw platform::Failure(53, "escaped from a handler");
        return QObject::event(e);
    }
};
}  // namespace

TEST(EventLoop, AFailureEscapingAnUnguardedHandlerIsReportedNotFatal)
{
    Throwing target;
    // The queue takes ownership of the event. Delivery waits for processEvents, so the failure
    // starts inside event dispatch with no Guarded around it.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    ASSERT_EQ(testsupport::messages().size(), 1u);
    // With no Guarded to name a procedure, the location is the program's event loop.
    EXPECT_TRUE(testsupport::messages()[0].text.contains(
        "Location:\t\tQuarno.EventLoop\r\n   Description:\tescaped from a handler"));
}
