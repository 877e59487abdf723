#pragma once
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// How the started program should show its window; it reaches the program out of band in
// the environment variable QUARNO_SHOW_STATE (the number), as a start-up record would.
enum class ShowState { Normal = 1, ShowNoActivate = 4 };
inline constexpr const char* kShowStateVariable = "QUARNO_SHOW_STATE";

// Starts a program without a shell and without waiting: each argument reaches it whole.
// The process is detached (no handle kept, never a zombie) and inherits the working folder.
// Throws Failure: 53 when the program file does not exist, 75 for a folder, 70 when it is
// not executable, and the mapped errno for any other start failure.
void StartDetached(const QString& program, const QStringList& arguments, ShowState show);

// Test seam: told of every successful start, in start order.
using StartObserver = std::function<void(const QString& program, const QStringList& arguments)>;
void setStartObserver(StartObserver observer);

}  // namespace platform
