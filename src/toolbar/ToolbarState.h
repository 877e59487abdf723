#pragma once
#include "platform/CurrentState.h"

#include <QPointer>

class FToolTip;

// The toolbar room's part of the program's context: the one loaded tooltip window, which
// FToolTip::instance and FToolTip::loaded reach through the current one.
struct ToolbarState : platform::CurrentState<ToolbarState> {
    static constexpr const char* kRoom = "The toolbar room";

    QPointer<FToolTip> toolTip;
};
