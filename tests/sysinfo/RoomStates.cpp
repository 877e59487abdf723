/*
 * Makes the RoomStates built on DialogsState and gives the caller ownership.
 */
#include "TestSupport.h"

#include "dialogs/DialogsState.h"

std::unique_ptr<testsupport::RoomStates> testsupport::makeRoomStates()
{
    return std::make_unique<RoomStatesOf<DialogsState>>();
}
