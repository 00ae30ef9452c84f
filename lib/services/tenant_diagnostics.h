#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lorvane {

// The outcome of one school's health check on the operator's console.
struct TenantDiagnostic {
    QString schoolId;
    std::optional<QString> name;
    std::optional<qint64> activeStudents;  // counted up to 1000; none when the count failed
    std::optional<qint64> users;           // none when the count failed
    QStringList issues;
    // "healthy", "warning", "critical", or "error" when a count could not be
    // read (an unread school is not known to be healthy).
    QString health;
};

}  // namespace lorvane
