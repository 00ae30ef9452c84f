#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace lorvane {

// What a school says and what it keeps of who did what: its announcements, its
// audit log and its login sessions. Built with the store it reads; the
// program's one lives in the provider container, a test builds its own on the
// test's store.
class CommunicationService : public QObject {
    Q_OBJECT
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;

    explicit CommunicationService(cloud::Database &database, QObject *parent = nullptr);

    // Followed live until the handle is dropped; `context` as the store's listen.
    // The school's 50 newest announcements, newest first.
    cloud::ListenerRegistration announcements(const QString &schoolId, QObject *context, DocsCallback onData,
                                              cloud::ErrorCallback onError = {});
    // A fresh id for one of the school's announcements; nothing is written.
    QString reserveAnnouncementId();
    // Writes the announcement under `id`, adding createdAt (server time) and a
    // boolean `pinned`. Writing again under the same id replaces the record, so
    // a retry after a failure never leaves a second announcement.
    QFuture<void> postAnnouncement(const QString &schoolId, const QString &id, cloud::ValueMap fields);
    QFuture<void> deleteAnnouncement(const QString &schoolId, const QString &announcementId);

    // The school's 100 newest audit entries of `resource`, newest first;
    // resource "All" (exactly) lists every resource.
    cloud::ListenerRegistration auditLogs(const QString &schoolId, const QString &resource, QObject *context,
                                          DocsCallback onData, cloud::ErrorCallback onError = {});
    // The school's 100 newest login sessions, newest first.
    cloud::ListenerRegistration loginSessions(const QString &schoolId, QObject *context, DocsCallback onData,
                                              cloud::ErrorCallback onError = {});

private:
    cloud::Database &database_;
};

}  // namespace lorvane
