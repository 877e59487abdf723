#pragma once

class QLineEdit;
class QWidget;

// The toolbar's Browse: opens the dialog that suits the path field that last lost the focus,
// owned by `owner`, and puts the choice into that field. Without such a field it asks for one.
void browseForField(QLineEdit* field, QWidget* owner);
