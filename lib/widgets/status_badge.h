#pragma once

#include "lib/widgets/status_pill.h"

namespace lorvane {

// The status pill of grade batches and requests: green for published and
// confirmed, blue for approved, red for rejected and declined, amber for
// everything else (which reads "Pending").
class StatusBadge : public StatusPill {
    Q_OBJECT
public:
    struct Style {
        QColor background;
        QColor foreground;
        QString label;
    };

    explicit StatusBadge(const QString &status, QWidget *parent = nullptr);

    QString status() const { return status_; }
    static Style styleFor(const QString &status);

private:
    QString status_;
};

}  // namespace lorvane
