/*
 * Supplies the test support's room states, built on ToolbarState.
 */
#include "TestSupport.h"

#include "toolbar/ToolbarState.h"

std::unique_ptr<testsupport::RoomStates> testsupport::makeRoomStates()
{
    return std::make_unique<RoomStatesOf<ToolbarState>>();
}
