#pragma once

#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace lorvane::test {

// A registry's filter chips as shown, the chosen one (checked) in brackets.
inline QStringList filterChipLabels(const QWidget *screen)
{
    QStringList labels;
    for (auto *chip : screen->findChildren<QPushButton *>()) {
        if (chip->objectName().startsWith(QStringLiteral("filter:")))
            labels << (chip->isChecked() ? QStringLiteral("[%1]").arg(chip->text()) : chip->text());
    }
    return labels;
}

}  // namespace lorvane::test
