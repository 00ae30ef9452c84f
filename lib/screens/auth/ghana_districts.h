#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lorvane {

// One of Ghana's sixteen administrative regions and its districts, in the order
// the registration page lists them (not alphabetical in every region).
struct GhanaRegion {
    QString name;
    QStringList districts;
};

// The sixteen regions, 257 districts in all.
const QList<GhanaRegion> &ghanaRegions();
QStringList regionNames();
// The districts of `region`; empty for an unknown or empty name.
QStringList districtsOf(const QString &region);

}  // namespace lorvane
