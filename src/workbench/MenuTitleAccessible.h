#pragma once

// The entries of menu bars and menus as assistive technology sees them: captions without their
// padding blanks ("Help  "; the captions on screen keep theirs), and a press that replies at
// once, its command running afterwards. Call once, with the application running.
void installMenuAccessibility();
