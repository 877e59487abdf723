#pragma once
#include "dialogs/FBrowse.h"
#include "dialogs/stdCSystem.h"
#include "platform/CurrentState.h"

#include <QPointer>

#include <memory>

// The dialogs room's part of the program's context: the one browse dialog and its test seam,
// and the system facts the program shares, which FBrowse::Instance, FBrowse::setModalHandler
// and stdCSystem::shared reach through the current one.
struct DialogsState : platform::CurrentState<DialogsState> {
    static constexpr const char* kRoom = "The dialogs room";

    QPointer<FBrowse> browse;
    FBrowse::ModalHandler browseModalHandler;
    std::unique_ptr<stdCSystem> system;  // created on first use
};
