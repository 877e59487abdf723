#pragma once
#include "platform/CurrentState.h"

#include <memory>

namespace settings {

struct SettingsCache;

// The settings store's part of the program's context: every store read so far, the depth of the
// open batches, and whether this run only reads. A fresh one reads each store's file again, as a
// new run of the program would.
struct SettingsState : platform::CurrentState<SettingsState> {
    static constexpr const char* kRoom = "The settings store";
    SettingsState();
    ~SettingsState();

    std::unique_ptr<SettingsCache> cache;
    int batchDepth = 0;
    bool readOnly = false;
};

}  // namespace settings
