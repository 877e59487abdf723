#pragma once

// Menu bar titles whose captions carry padding blanks ("Help  ") reach assistive technology
// without them; the captions on screen keep theirs. Call once, with the application running.
void installMenuTitleAccessibility();
