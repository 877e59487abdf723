#pragma once
#include <QPalette>

namespace platform {

// The classic look's palette, every role of it: light grey surfaces, black text, white fields.
// A window that fixes its surfaces to the classic grey takes this palette whole, so none of its
// texts, fields or tick boxes picks up a desktop theme's colours (a dark theme's light text on the
// fixed grey is unreadable). Every other window follows the desktop's palette as a whole.
QPalette classicPalette();

// The classic light grey of fixed surfaces.
QColor classicGrey();

}  // namespace platform
