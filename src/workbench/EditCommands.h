#pragma once
#include <Qt>

class QLineEdit;

// The Edit menu's work. Del is the Delete item's shortcut, so the key never reaches a text box:
// the item does what the key would have done.

// A key press and release, as if typed, to whatever has the focus; nothing when nothing has it.
void sendKeystrokeToFocus(int key, Qt::KeyboardModifiers modifiers);
// The selection, or else the one character after the cursor; nothing for no box.
void deleteAtCursor(QLineEdit* box);
