#pragma once
#include <QString>
#include <QStringList>

#include "pkzip/Contract.h"

#include <functional>

namespace platform {

// How the started program should show its window; it reaches the program out of band in
// the zipper contract's show-state variable (the number), as a start-up record would.
enum class ShowState { Normal = pkzip::kShowNormal, ShowNoActivate = pkzip::kShowNoActivate };
using pkzip::kScreenVariable;
using pkzip::kShowStateVariable;

// Starts a program without a shell and without waiting: each argument reaches it whole.
// The show state is set, and so is the screen its window is to open on (by its name, as the
// toolkit has it) unless `screen` is empty; neither a screen nor a status descriptor named in
// our own environment is passed on.
// The process is detached (no handle kept, never a zombie) and inherits the working folder.
// Throws Failure: 53 when the program file does not exist, 75 for a folder, 70 when it is
// not executable, and the mapped errno for any other start failure.
void StartDetached(const QString& program, const QStringList& arguments, ShowState show,
                   const QString& screen = QString());

// Test seam: told of every successful start, in start order.
using StartObserver = std::function<void(const QString& program, const QStringList& arguments)>;
void setStartObserver(StartObserver observer);

}  // namespace platform
