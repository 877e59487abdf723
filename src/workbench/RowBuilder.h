#pragma once

class QCheckBox;
class QPushButton;
class QWidget;
class PathField;

// The four controls of one zip row.
struct RowControls {
    QCheckBox* tick = nullptr;
    PathField* source = nullptr;
    PathField* destination = nullptr;
    QPushButton* zip = nullptr;
};

// Makes row `row` (1 to 20) on the sliding panel: placed, named and labelled, not yet wired to
// the window. The panel owns the controls.
RowControls buildRow(QWidget* panel, int row);
