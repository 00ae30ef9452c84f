#pragma once

#include "platform/cloud/database.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

namespace lorvane {

// What the organisation's pages (its central administrator's and the operator's
// console) read and write of campuses and organisations. Built with the store it
// reaches; the program's one lives in the provider container, a test builds its
// own on the test's store.
class GroupService : public QObject {
    Q_OBJECT
public:
    explicit GroupService(cloud::Database &database, QObject *parent = nullptr);

    // The newest payments a campus's detail page lists.
    static constexpr int kLatestPayments = 50;

    // One campus's school record, followed live.
    cloud::ListenerRegistration followCampus(const QString &schoolId, QObject *context, cloud::DocumentCallback onData,
                                             cloud::ErrorCallback onError = {});
    // Every student of a campus, by last name.
    cloud::ListenerRegistration followCampusStudents(const QString &schoolId, QObject *context,
                                                     cloud::QueryCallback onData, cloud::ErrorCallback onError = {});
    // The campus's kLatestPayments newest payments, newest first.
    cloud::ListenerRegistration followLatestPayments(const QString &schoolId, QObject *context,
                                                     cloud::QueryCallback onData, cloud::ErrorCallback onError = {});

    // A notice the organisation sends to each of its campuses at once: one
    // unread notification per campus, all written or none.
    struct Notice {
        QString title;
        QString body;
        QString type;
        QString audience;
        QString sentBy;
        QString sentByName;
    };
    QFuture<void> broadcast(const QStringList &campusIds, const Notice &notice);

    // One item of the organisation's fee structure, as the add form gives it.
    struct FeeItem {
        QString name;
        double amount = 0;
        QString category;
        QString term;
    };
    // The organisation's fee structure, newest first.
    cloud::ListenerRegistration followFeeStructure(const QString &orgId, QObject *context, cloud::QueryCallback onData,
                                                   cloud::ErrorCallback onError = {});
    // Completes with the new item's id.
    QFuture<QString> addFeeItem(const QString &orgId, const FeeItem &item);
    QFuture<void> removeFeeItem(const QString &orgId, const QString &itemId);

    // The organisation's record, followed live.
    cloud::ListenerRegistration followOrganisation(const QString &orgId, QObject *context,
                                                   cloud::DocumentCallback onData, cloud::ErrorCallback onError = {});
    // An account's user record, as stored (not existing when there is none).
    QFuture<cloud::DocumentSnapshot> user(const QString &uid);

private:
    cloud::Database &database_;
};

}  // namespace lorvane
