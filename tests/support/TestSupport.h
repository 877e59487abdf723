#pragma once
#include "platform/MessageBox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

// Every test starts with a fresh, empty XDG_CONFIG_HOME, a context of its own (so no window,
// count or seam is left over from another test) and this recorder as the message sink, so no
// real message box ever blocks a test.
namespace testsupport {

// The parts of the program's context that the rooms above the common room keep. The test main
// builds the platform and common parts; each test binary adds its own rooms' parts by defining
// makeRoomStates() (in its RoomStates.cpp).
struct RoomStates {
    virtual ~RoomStates() = default;
};
// Built left to right, destroyed right to left.
template <class... Parts>
struct RoomStatesOf : RoomStates, Parts... {};
std::unique_ptr<RoomStates> makeRoomStates();

struct ShownMessage {
    QString caption;
    QString text;
    platform::MsgLook look;
};

std::vector<ShownMessage>& messages();
QStringList messageTexts();
void clearMessages();

// The temporary XDG_CONFIG_HOME of the running test.
QString configHome();
// A fresh temporary folder that lives until the test ends.
QString tempDir();

// File permissions do not bind the superuser. Run as root, this runs the current test again in a
// child process of this binary as the unprivileged user nobody, records whether it passed there and
// returns true, and the caller returns at once. Otherwise it returns false and the test goes on.
bool rerunUnprivileged();

// Processes pending events (and deferred deletes) for a short while.
void pumpEvents(int ms = 0);

// Makes a shown window the active one and waits until the platform says so; false if it never does.
bool activate(QWidget* window);

// Pseudo-random bytes, the same for a given seed on every run.
QByteArray noiseBytes(int size, quint32 seed);

}  // namespace testsupport

#include <ostream>
// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
