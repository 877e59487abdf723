#pragma once
#include <QStringList>

#include "common/ErrorReport.h"
#include "common/FormHelpers.h"
#include "platform/CurrentState.h"
#include <functional>

#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace stdBGenlCommon {

// The common room's part of the program's context: the application facts, the count of
// reported errors, the program-wide window references and the loaded font lists. App,
// ReportError, MainForm, CurrentForm, PreviousForm and fontLists reach the current one.
struct CommonState : platform::CurrentState<CommonState> {
    static constexpr const char* kRoom = "The common room";

    AppFacts app;
    int32_t reportCount = 0;
    QPointer<QWidget> mainForm;
    QPointer<QWidget> currentForm;
    QPointer<QWidget> previousForm;
    FontLists fonts;
    // Tests' font lists in place of the system's.
    std::function<QStringList()> screenFonts, printerFonts;
};

}  // namespace stdBGenlCommon
