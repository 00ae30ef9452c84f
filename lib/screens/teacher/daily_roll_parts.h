#pragma once

// What the daily roll's frame and its student rows share.

#include <QColor>
#include <QList>
#include <QString>

class QLabel;
class QWidget;

namespace lorvane::teacher::rollparts {

// The property of a roll row naming the student it shows.
inline constexpr const char *kRowStudentProperty = "lvRollStudent";

struct StatusLook {
    QString status;
    QString label;
    QColor colour;
};

// Present, absent and late, in the order their chips stand.
const QList<StatusLook> &statusLooks();

// A label of plain text.
QLabel *rollText(const QString &text, QWidget *parent);

}  // namespace lorvane::teacher::rollparts
