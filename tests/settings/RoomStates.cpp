#include "TestSupport.h"

// The settings room keeps no state above what the test main builds.
std::unique_ptr<testsupport::RoomStates> testsupport::makeRoomStates() { return std::make_unique<RoomStatesOf<>>(); }
