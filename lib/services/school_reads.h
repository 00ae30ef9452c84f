#pragma once

// Reads that the student and teacher data services make alike; not
// for other users.

#include "lib/services/portal_plumbing.h"
#include "platform/cloud/database.h"

#include <QObject>
#include <QString>

namespace lorvane::school_reads {

cloud::Query inSchool(const QString &schoolId, const QString &collectionId);

// The school's records whose `field` is `value`, the newest by `order` first,
// at most `limit` of them.
struct Newest {
    QString collectionId;
    QString field;
    cloud::Value value;
    QString order;
    int limit = 0;

    cloud::Query query(const QString &schoolId) const;
};

// A live read of those records; an unusable query (an empty id) reaches
// onError instead of throwing at the screen.
cloud::ListenerRegistration streamNewest(const QString &schoolId, const Newest &read, QObject *context,
                                         portal_plumbing::DocsCallback onData, cloud::ErrorCallback onError);

}  // namespace lorvane::school_reads
