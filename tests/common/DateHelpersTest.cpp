/*
 * Tests a wait measured in ticks and two functions that read months from text. The wait runs first
 * on the real clock, then on a fake counter that moves on at each reading; the month functions run
 * through tables, with a check on the messages they leave.
 */
#include "TestSupport.h"

#include "OsFactsFixture.h"
#include "common/DateHelpers.h"
#include "platform/OsFacts.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace stdBGenlCommon;

TEST_F(OsFactsFixture, WaitTicksLetsEventsRunAndEndsAcrossTheCounterWrap)
{
    QElapsedTimer clock;
    clock.start();
    bool timerRan = false;
    // Nothing else here runs the event loop, so the timer can fire only from inside WaitTicks.
    QTimer::singleShot(50, [&] { timerRan = true; });
    WaitTicks(200);
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_TRUE(timerRan);

    // A counter about to wrap: start + ticks overflows 32 bits and the wait still ends.
    uint32_t fake = 0xFFFFFFF0u;
    platform::OsFactsOverride o;
    // The readings go 0xFFFFFFF7, 0xFFFFFFFE, then wrap to 5.
    o.tickCount = [&] { return fake += 7; };
    platform::setOsFactsOverride(o);
    WaitTicks(100);
    // A small value shows both that the counter wrapped and that the wait ended soon afterwards.
    EXPECT_LT(fake, 0x1000u);
    // Steps this large cover 0x7FFFFFFF ticks in eight readings, so the longest wait ends at once.
    o.tickCount = [&] { return fake += 0x10000000u; };
    platform::setOsFactsOverride(o);
    WaitTicks(0x7FFFFFFF);  // the largest wait, on a fast fake clock
    WaitTicks(0);
    WaitTicks(-5);
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST(GetDaysInMonth, Table)
{
    // The number is the year: 1900 is no leap year, being divisible by 100 but not by 400, while
    // 2000 is.
    const struct {
        int16_t number;
        QString month;
        int16_t days;
    } cases[] = {{1997, "February", 28}, {1996, "February", 29}, {1997, "April", 30}, {1997, "December", 31},
                 {2000, "feb", 29},      {1900, "FEBRUARY", 28}, {1997, "1", 31}};
    for (const auto& c : cases)
        EXPECT_EQ(GetDaysInMonth(c.number, c.month), c.days) << c.number << ' ' << c.month.toStdString();
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST(GetDaysInMonth, TextThatIsNoDateReportsTwiceAndGives28)
{
    EXPECT_EQ(GetDaysInMonth(1997, "Brumaire"), 28);
    ASSERT_EQ(testsupport::messages().size(), 2u);
    EXPECT_TRUE(testsupport::messages()[0].text.contains("stdBGenlCommon.GetDaysInMonth"));
}

TEST(GetMonthNumber, Table)
{
    // 0 means no month: numbers outside 1 to 12, fractions and cut-off names such as "Marc" give
    // it without a message.
    const struct {
        QString text;
        int16_t month;
    } cases[]
        = {{"1", 1},    {"3", 3},   {"12", 12},       {"0", 0},    {"13", 0},    {"March", 3}, {"march", 3}, {"MAR", 3},
           {"Sept", 9}, {"sep", 9}, {"december", 12}, {"Marc", 0}, {"hello", 0}, {"", 0},      {"2.5", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GetMonthNumber(c.text), c.month) << c.text.toStdString();
    EXPECT_TRUE(testsupport::messages().empty());
}
