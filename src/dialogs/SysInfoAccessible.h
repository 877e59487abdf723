#pragma once

// What assistive technology sees of the System Information window: one text per fact, its
// caption and its value together, in place of the two columns that the eye reads across.
// Call before the first window is made.
void installSysInfoAccessibility();
