/*
 * Keeps the list of loaded windows in the program's shared state and ends windows or the whole
 * program. The list holds guarded pointers, so a window destroyed elsewhere turns null and is
 * pruned before positions are counted or read.
 */
#include "platform/LoadedForms.h"

#include "platform/Failure.h"
#include "platform/ProgramState.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <vector>

namespace platform {
namespace {
std::vector<QPointer<QWidget>>& forms() { return ProgramState::current().forms; }

void prune()
{
    auto& list = forms();
    list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<QWidget>& p) { return p.isNull(); }),
               list.end());
}
}  // namespace

namespace LoadedForms {

void formLoaded(QWidget* form)
{
    prune();
    // A window reported twice keeps its first position.
    if (!form || std::find(forms().begin(), forms().end(), form) != forms().end())
        return;
    forms().emplace_back(form);
}

void formUnloaded(QWidget* form)
{
    auto& list = forms();
    list.erase(std::remove(list.begin(), list.end(), form), list.end());
    prune();
}

int count()
{
    prune();
    return static_cast<int>(forms().size());
}

QWidget* at(int index)
{
    prune();
    if (index < 0 || index >= static_cast<int>(forms().size()))
        return nullptr;
    return forms()[static_cast<size_t>(index)];
}

void unload(QWidget* form)
{
    if (!form)
        throw Failure(err::ObjectNotSet);
    // The closing steps may delete the window, so it must not be touched again until this guard
    // has been checked.
    QPointer<QWidget> guard(form);
    // A hidden window still runs its closing steps; close() alone skips closeEvent then.
    QCloseEvent ev;
    QCoreApplication::sendEvent(form, &ev);
    if (guard.isNull()) {
        formUnloaded(nullptr);
        return;
    }
    if (!ev.isAccepted())
        throw Failure(err::InvalidCall, QStringLiteral("The window %1 refused to close").arg(form->objectName()));
    // It leaves the list at once, while deletion waits for the event loop; count() is right
    // straight away.
    formUnloaded(form);
    form->hide();
    form->deleteLater();
}

}  // namespace LoadedForms

bool programEnded() { return ProgramState::current().ended; }

void EndProgram()
{
    ProgramState& state = ProgramState::current();
    if (state.endHandler) {
        state.endHandler();
        return;
    }
    // exit() has no effect before the event loop runs, so the flag records the request. An
    // installed handler replaces both steps and leaves the flag unset.
    state.ended = true;
    QCoreApplication::exit(0);
}

void setEndProgramHandler(std::function<void()> handler) { ProgramState::current().endHandler = std::move(handler); }

}  // namespace platform
