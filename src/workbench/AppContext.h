#pragma once
#include "common/CommonState.h"
#include "dialogs/DialogsState.h"
#include "platform/ProgramState.h"
#include "settings/SettingsState.h"
#include "toolbar/ToolbarState.h"

// Everything the program remembers while it runs, one part for each room that keeps any; main
// builds one for the whole run. Building it makes each part current, so the rooms' free
// functions reach it; destroying it drops it all again. The parts are built lowest room first
// and destroyed in the opposite order, as an upper room's state may still use a lower one's.
struct AppContext {
    settings::SettingsState settings;
    platform::ProgramState program;
    stdBGenlCommon::CommonState common;
    ToolbarState toolbar;
    DialogsState dialogs;
};
