#include "TestSupport.h"

#include "dialogs/DialogsState.h"
#include "toolbar/ToolbarState.h"

// The rooms below the workbench that keep state; the workbench keeps none of its own.
std::unique_ptr<testsupport::RoomStates> testsupport::makeRoomStates()
{
    return std::make_unique<RoomStatesOf<ToolbarState, DialogsState>>();
}
