#pragma once
#include <QString>
#include <functional>

namespace platform {

enum class MsgLook { Plain, Information, Exclamation };

// A modal message box with an OK button, captioned with the caption set below.
void ShowMessage(const QString& text, MsgLook look = MsgLook::Plain);

// The caption of every message box: the application title once it is known.
void setMessageCaption(const QString& caption);
QString messageCaption();

// Closes the message boxes on screen and lets every later one return at once without being
// shown: when the session ends, nobody is left to answer them.
void dismissMessages();
bool messagesDismissed();

// Test seam: when set, messages go to the sink instead of a real box.
using MessageSink = std::function<void(const QString& caption, const QString& text, MsgLook look)>;
void setMessageSink(MessageSink sink);

}  // namespace platform
