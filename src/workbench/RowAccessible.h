#pragma once

class QWidget;

// The row controls (tick box, path field, Zip button) reach assistive technology through
// interfaces of our own, which report a control as offscreen while the row panel has scrolled it
// wholly out of clip's visible frame. clip must be an ancestor of control. Call once per control.
void attachRowAccessibility(QWidget* control, QWidget* clip);
