#pragma once

// The pieces the finance console's sheets are made of.

#include "lib/screens/shared/finance_texts.h"

#include <QString>
#include <exception>
#include <optional>
#include <functional>

#include <QList>
#include <utility>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace lorvane::finance {

// The sheet's title at the left and a close button at the right.
QHBoxLayout *sheetHeader(const QString &title, QWidget *parent, std::function<void()> onClose);
// A drop-down showing `hint` while nothing is chosen.
QComboBox *choiceBox(const QString &objectName, const QString &hint);
// A drop-down of labelled stored keys (the key is each item's data), the
// first one chosen.
QComboBox *keyedChoices(const QString &objectName, const QList<std::pair<QString, QString>> &keysAndLabels);
// A text area of `lines` lines with `hint`, taking at most `maxLength`
// characters; Tab moves on instead of typing a tab.
QPlainTextEdit *notesInput(const QString &objectName, const QString &hint, int lines, int maxLength);
// A search input with a leading magnifier in the theme's muted colour.
QLineEdit *searchInput(const QString &objectName, const QString &hint, QWidget *parent);
// A dense one-line input with `hint`, taking at most `maxLength` characters.
QLineEdit *textInput(const QString &objectName, const QString &hint, int maxLength);
}  // namespace lorvane::finance
