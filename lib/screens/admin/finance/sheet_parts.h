#pragma once

// The pieces the finance console's sheets are made of.

#include <QString>
#include <exception>
#include <functional>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QWidget;

namespace lorvane::finance {

// The sheet's title at the left and a close button at the right.
QHBoxLayout *sheetHeader(const QString &title, QWidget *parent, std::function<void()> onClose);
// A drop-down showing `hint` while nothing is chosen.
QComboBox *choiceBox(const QString &objectName, const QString &hint);
// A dense one-line input with `hint`, taking at most `maxLength` characters.
QLineEdit *textInput(const QString &objectName, const QString &hint, int maxLength);
// The text a failed write reports to the user.
QString failureText(const std::exception &failure);

}  // namespace lorvane::finance
