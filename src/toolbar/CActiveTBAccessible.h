#pragma once
#include <QString>

#include <functional>

class CActiveTB;
namespace platform {
class PictureBox;
}

// What assistive technology sees of an owner-drawn toolbar: the host picture box is a tool bar
// whose first children are its buttons, named after their tooltips without the padding blanks,
// each with a press action that raises Click as a mouse release over it does. The button the
// keyboard highlights, else the one under the pointer, is reported as focused.
namespace toolbaraccessible {

// Ties the bar to its host; a host that already has an interface gets a new one.
void attach(CActiveTB& bar, platform::PictureBox& host);
// Ends the tie; the host's interface then reports no buttons.
void detach(const CActiveTB& bar);

// Lets the bar's owner carry out a press of an enabled button by assistive technology as its own
// keys do; without a handler, or for a disabled button, the press raises Click.
void setPressHandler(const CActiveTB& bar, std::function<void(int iButtonNo)> handler);

// Tells assistive technology that the keyboard highlight moved to button iButtonNo (0: none).
void keyboardButtonMoved(const CActiveTB& bar, int iButtonNo);

// The accessible name of button iButtonNo (1-based): its tooltip, else its caption, unpadded.
QString buttonName(const CActiveTB& bar, int iButtonNo);

}  // namespace toolbaraccessible
