#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace platform {

// The help viewer: HELP_CONTENTS opens (or raises) the program's help document in its own
// window; HELP_QUIT closes it, as Escape and Ctrl+W in the window do. A missing document is
// reported inside the help window.
constexpr int HELP_QUIT = 2;
constexpr int HELP_CONTENTS = 3;
void WinHelp(QWidget* owner, const QString& helpFile, int command, int data);

// The help document: beside the program, then where installation puts it.
QString defaultHelpFile();

// Where the help window's frame goes: beside the owner's frame (right, else left) where it fits
// the available area, else centred over the owner; always kept inside the available area.
QPoint helpWindowPosition(const QRect& ownerFrame, const QSize& helpFrame, const QRect& available);

}  // namespace platform
