#pragma once

class QAccessibleInterface;
class QLineEdit;

namespace lorvane {

// A one-line text field as a screen reader meets it: as Qt presents it, but
// read whole (one run of text attributes) and described by its placeholder
// only while nothing is typed. Made by the program's accessibility factory
// (installAccessibleControls).
QAccessibleInterface *textFieldInterface(QLineEdit *field);

}  // namespace lorvane
