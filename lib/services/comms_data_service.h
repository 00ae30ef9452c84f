#pragma once

#include "platform/cloud/value.h"

#include <QFuture>
#include <QString>

namespace lorvane {

// Writes of the administrator's access and announcement screens that the
// school data service does not offer.
class CommsDataService {
public:
    CommsDataService() = delete;

    // A fresh id for one of the school's announcements; nothing is written.
    static QString reserveAnnouncementId();
    // Writes the announcement under `id`, adding createdAt (server time) and a
    // boolean `pinned`. Writing again under the same id replaces the record, so
    // a retry after a failure never leaves a second announcement.
    static QFuture<void> postAnnouncement(const QString &schoolId, const QString &id, cloud::ValueMap fields);
};

}  // namespace lorvane
