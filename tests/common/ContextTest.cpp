/*
 * Sets a form, a caption and a report count, builds a second ProgramState and CommonState in an
 * inner block, and compares what the global functions return inside that block and after it.
 */
#include "TestSupport.h"

#include "common/CommonState.h"
#include "platform/LoadedForms.h"
#include "platform/MessageBox.h"
#include "platform/ProgramState.h"

#include <QWidget>

#include <gtest/gtest.h>

// A part built inside another is what the doors see until it goes; then the outer one is
// back as it was left.
TEST(Context, ANestedPartIsCurrentUntilItIsDestroyed)
{
    QWidget outerForm;
    platform::LoadedForms::formLoaded(&outerForm);
    platform::setMessageCaption("Outer");
    stdBGenlCommon::ReportError("A.B", 5, "counted outside");
    {
        // Locals are destroyed in reverse order, so CommonState goes before the ProgramState built
        // ahead of it.
        const platform::ProgramState program;
        const stdBGenlCommon::CommonState common;
        EXPECT_EQ(platform::LoadedForms::count(), 0);
        EXPECT_EQ(platform::messageCaption(), QString());
        EXPECT_EQ(stdBGenlCommon::reportCount(), 0);
        QWidget innerForm;
        platform::LoadedForms::formLoaded(&innerForm);
        stdBGenlCommon::MainForm = &innerForm;
        // The dismissal belongs to the inner state: after the block the flag must read false
        // again.
        platform::dismissMessages();
        EXPECT_TRUE(platform::messagesDismissed());
    }
    EXPECT_EQ(platform::LoadedForms::count(), 1);
    EXPECT_EQ(platform::LoadedForms::at(0), &outerForm);
    EXPECT_EQ(platform::messageCaption(), "Outer");
    EXPECT_FALSE(platform::messagesDismissed());
    EXPECT_EQ(stdBGenlCommon::reportCount(), 1);
    // The inner form is gone by now, so a pointer left over from the block would dangle.
    EXPECT_EQ(stdBGenlCommon::MainForm, nullptr);
}
