#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>

namespace platform {

// The ordered collection of the program's loaded windows: position 0 is the first loaded.
// A window enters with formLoaded() and leaves when it is unloaded or destroyed.
namespace LoadedForms {
void formLoaded(QWidget* form);
void formUnloaded(QWidget* form);
int count();
QWidget* at(int index);  // nullptr when out of range

// Runs the window's own closing steps (its closeEvent) and destroys it. Throws Failure when
// the window refuses to close; the window then stays loaded.
void unload(QWidget* form);
}  // namespace LoadedForms

// Ends the program at once: leaves the event loop without running any other window's
// closing steps. Tests replace it.
void EndProgram();
// True once EndProgram has run (so a program that ends before its event loop starts exits).
bool programEnded();
void setEndProgramHandler(std::function<void()> handler);

}  // namespace platform
