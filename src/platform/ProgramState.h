#pragma once
#include "platform/CurrentState.h"
#include "platform/FileDialogBackend.h"
#include "platform/MessageBox.h"
#include "platform/OsFacts.h"
#include "platform/ProcessStart.h"
#include "platform/SystemFacts.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMessageBox;
class QTextBrowser;
class QWidget;

namespace platform {

// The platform room's part of the program's context: its loaded windows, whether it has ended,
// its message boxes and help window, and the seams tests set. The free functions of
// LoadedForms, MessageBox, ProcessStart, HelpWindow and FileDialogBackend reach the current one.
struct ProgramState : CurrentState<ProgramState> {
    static constexpr const char* kRoom = "The platform room";

    // LoadedForms: position 0 is the first loaded.
    std::vector<QPointer<QWidget>> forms;
    bool ended = false;
    std::function<void()> endHandler;

    // MessageBox
    QString messageCaption;
    MessageSink messageSink;
    bool messagesDismissed = false;
    std::vector<QPointer<QMessageBox>> openMessages;

    StartObserver startObserver;
    QPointer<QTextBrowser> helpViewer;

    // FileDialogBackend
    FileDialogBackend fileDialogBackend;
    std::optional<QString> nextFileName;
    OpenFileName lastFileDialogRecord;

    // What tests say of the system in place of the facts it has.
    OsFactsOverride osFacts;
    SystemFactsOverride systemFacts;
};

}  // namespace platform
