/*
 * Checks the form helpers of stdBGenlCommon: centring a window, closing all loaded forms, asking
 * whether a form is loaded, building the font lists and changing a form's font. A form counts as
 * loaded through platform::LoadedForms, which the test widgets join and leave by themselves.
 * Errors surface in two ways: as a platform::Failure thrown to the caller, or as a message the
 * test reads back through testsupport::messages().
 */
#include "TestSupport.h"

#include "common/stdBGenlCommon.h"
#include "platform/Failure.h"
#include "platform/LoadedForms.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace stdBGenlCommon;

TEST(CenterOverPrevFrm, CentresOnWholeTwipsWithHalvesDropped)
{
    // The second argument is halved and added to the first: 6001 / 2 gives 3000, and 1000 + 3000 =
    // 4000.
    EXPECT_EQ(centreCoordinate(1000, 6001), 4000);
    EXPECT_EQ(centreCoordinate(0.5, 10), 6) << "5.5: a half rounds to the even neighbour";
    EXPECT_EQ(centreCoordinate(1.5, 10), 6) << "6.5: a half rounds to the even neighbour";
    EXPECT_EQ(centreCoordinate(0, 11), 5) << "the remainder of the halving is dropped";
    EXPECT_EQ(centreCoordinate(0, 10.5), 5) << "10.5 rounds to 10 before halving";
    // 32000 + 1000 = 33000 is above 32767, the top of a signed 16-bit number, so the call throws
    // instead of wrapping.
    EXPECT_THROW(centreCoordinate(32000, 2000), platform::Failure);
}

TEST(CenterOverPrevFrm, ACentreOutOfRangeIsReportedAndTakenAsZero)
{
    QWidget ref;
    ref.setGeometry(3000, 10, 200, 100);  // 3000 px is 45000 twips at 96 DPI: beyond 16 bits
    QWidget form;
    form.resize(100, 50);
    CenterOverPrevFrm(&form, &ref);
    ASSERT_EQ(testsupport::messages().size(), 1u);
    EXPECT_TRUE(testsupport::messages()[0].text.contains("stdBGenlCommon.CenterOverPrevFrm"));
    // Only x fell back to zero: 0 - 100 / 2 = -50. The other axis is worked out as usual: 10 + 100
    // / 2 = 60, less half the form's height of 50, gives 35.
    EXPECT_EQ(form.pos(), QPoint(-50, 35));
    CenterOverPrevFrm(&form, nullptr);
    // The first message is still in the list, so the null reference accounts for two more.
    EXPECT_EQ(testsupport::messages().size(), 3u);
}

namespace {
// Joins the loaded forms when built and leaves them when destroyed. The log is held by reference
// and must outlive the form.
class RecordingForm : public QWidget {
public:
    RecordingForm(QString name, QStringList& log, bool refuse = false) : log_(log), refuse_(refuse)
    {
        setObjectName(std::move(name));
        platform::LoadedForms::formLoaded(this);
    }
    ~RecordingForm() override { platform::LoadedForms::formUnloaded(this); }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        log_ << objectName();
        // A close event arrives accepted, so only a refusing form has to act. The name is logged
        // first, so a refused close shows in the log too.
        if (refuse_)
            e->ignore();
    }

private:
    QStringList& log_;
    bool refuse_;
};
}  // namespace

TEST(UnloadAllForms, ClosesMostRecentFirstHiddenOnesIncluded)
{
    QStringList log;
    auto* first = new RecordingForm("main", log);
    auto* hidden = new RecordingForm("hiddenDialog", log);
    auto* tip = new RecordingForm("tooltip", log);
    first->show();
    tip->show();
    QPointer<QWidget> a(first), b(hidden), c(tip);
    EXPECT_TRUE(IsLoaded(first));
    EXPECT_TRUE(IsLoaded(hidden));
    UnloadAllForms();
    EXPECT_EQ(log, (QStringList {"tooltip", "hiddenDialog", "main"}));
    EXPECT_FALSE(IsLoaded(first));
    // The forms leave the loaded list at once, but their destruction is checked only after events
    // have run, so a deferred delete passes too.
    testsupport::pumpEvents();
    EXPECT_TRUE(a.isNull() && b.isNull() && c.isNull());
    EXPECT_EQ(platform::LoadedForms::count(), 0);
}

TEST(UnloadAllForms, AFormThatRefusesIsReportedAndTheRestClose)
{
    QStringList log;
    auto* first = new RecordingForm("first", log);
    auto* stubborn = new RecordingForm("stubborn", log, true);
    auto* last = new RecordingForm("last", log);
    (void)last;
    UnloadAllForms();
    // The refusing form sits in the middle, so "first" in the log proves that the loop went on
    // after the refusal.
    EXPECT_EQ(log, (QStringList {"last", "stubborn", "first"}));
    EXPECT_TRUE(IsLoaded(stubborn));
    EXPECT_FALSE(IsLoaded(first));
    ASSERT_EQ(testsupport::messages().size(), 1u);
    EXPECT_TRUE(testsupport::messages()[0].text.contains("stdBGenlCommon.UnloadAllForms"));
    // Still alive because it refused; its destructor also takes it off the loaded list, which
    // would otherwise keep a dangling entry.
    delete stubborn;
}

TEST(IsLoaded, NeverLoadedOrClosedIsFalse)
{
    QWidget never;
    EXPECT_FALSE(IsLoaded(&never));
    EXPECT_FALSE(IsLoaded(nullptr));
}

TEST(LoadFontLists, PrinterFontsDeduplicatedInFirstSeenOrder)
{
    setScreenFontSource([] { return QStringList {"B", "A", "B"}; });
    setPrinterFontSource([] { return QStringList {"A", "B", "A", "C"}; });
    // The second round proves that loading replaces the lists instead of appending. Only the
    // printer's second "A" counts as a duplicate; the screen list keeps its repeated "B".
    for (int round = 0; round < 2; ++round) {
        LoadFontLists();
        EXPECT_EQ(fontLists().screen, (QStringList {"", "B", "A", "B"}));
        EXPECT_EQ(fontLists().printer, (QStringList {"", "A", "B", "C"}));
        EXPECT_EQ(fontLists().duplicateCount, 1);
    }
    setPrinterFontSource([] { return QStringList {"a", "A", "a", "a"}; });
    LoadFontLists();
    EXPECT_EQ(fontLists().printer, (QStringList {"", "a", "A"})) << "the comparison is case-sensitive";
    setPrinterFontSource([]() -> QStringList { throw platform::Failure(platform::err::PrinterInfo); });
    EXPECT_THROW(LoadFontLists(), platform::Failure) << "no printer is the caller's failure";
    setPrinterFontSource({});
    setScreenFontSource({});
}

TEST(SetFormFont, FallsBackInOrderAndKeepsSizesAndBold)
{
    const QString available = QFont().defaultFamily();
    QWidget form;
    QFont f = form.font();
    f.setPointSizeF(11);
    form.setFont(f);
    auto* plain = new QLabel("plain", &form);
    auto* bold = new QLabel("bold", &form);
    QFont bf = bold->font();
    bf.setBold(true);
    bf.setPointSizeF(7);
    bf.setItalic(true);
    bold->setFont(bf);
    // Only the third name exists, so both earlier choices must be passed over. The bold label has
    // its own size and style, which must survive the change of family.
    SetFormFont(&form, "No Such Font 1", "No Such Font 2", available);
    EXPECT_EQ(form.font().family(), available);
    EXPECT_EQ(form.font().pointSizeF(), 11);
    EXPECT_EQ(plain->font().family(), available);
    EXPECT_EQ(bold->font().family(), available);
    EXPECT_TRUE(bold->font().bold());
    EXPECT_TRUE(bold->font().italic());
    EXPECT_EQ(bold->font().pointSizeF(), 7);
    EXPECT_TRUE(testsupport::messages().empty());
}
