#pragma once

class QDialog;
class QPushButton;
class QWidget;

namespace brenmoor {

// The keys of every sheet and dialog of the window: Return presses the main
// action, Escape is Cancel, and the first field has the focus with its text
// selected as the sheet opens, so that a value can be typed at once.
namespace SheetKeyboard {

// `mainAction` becomes the sheet's one default button: no other button
// takes Return, even when it has the focus. Call once the sheet's buttons
// exist; the focus is placed each time the sheet is shown.
void prepare(QDialog& sheet, QPushButton* mainAction);

// Gives the first visible, enabled field below `within` (a text field, a
// combo box, a spin box, in focus order) the focus and selects its text.
// False when there is none.
bool focusFirstField(QWidget& within);

}  // namespace SheetKeyboard

}  // namespace brenmoor
