#pragma once

#include <QString>
#include <QStringList>

namespace lorvane {

// Position of a class name in the national class sequence: Nursery/Creche 0,
// KG 1-2 as 1-2, Primary/Basic/Class 1-6 and P1-P6 as 3-8, JHS 1-3 and
// Basic 7-9 as 9-11; 99 for a name it does not recognise. A stream letter
// right after the number ("Primary 1A", "KG 1B", "P6A") ranks like the class.
int gesRank(const QString &className);

// A sorted copy: by rank, then by plain text (code units) within a rank.
QStringList sortByGesOrder(const QStringList &classNames);

}  // namespace lorvane
