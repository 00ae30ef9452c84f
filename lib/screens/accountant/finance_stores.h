#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/shared/live_list.h"
#include "platform/cloud/listener_registration.h"
#include "platform/core/error.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane::accountant {

// The school's own document, followed live; none while it does not exist.
class LiveDoc : public QObject {
    Q_OBJECT
public:
    explicit LiveDoc(QObject *parent) : QObject(parent) {}

    bool delivered() const { return delivered_; }
    const std::optional<FirestoreDoc> &doc() const { return doc_; }

    void setDoc(const std::optional<FirestoreDoc> &doc);
    void setFailed();

    cloud::ListenerRegistration listener;

signals:
    void changed();

private:
    bool delivered_ = false;
    std::optional<FirestoreDoc> doc_;
};

// The finance screen's live queries, one per kind and school, opened the first
// time any part of the screen asks and shared by every part that asks for the
// same school. They outlive the screen, but not the signed-in account: when
// another account signs in, or the user signs out, every store is closed and
// forgotten, so nothing read for one person streams on into the next
// person's session. While nobody is signed in no store opens (nullptr).
class FinanceStores : public QObject {
    Q_OBJECT
public:
    static finance::LiveList *payments(const QString &schoolId);
    static finance::LiveList *students(const QString &schoolId);
    static finance::LiveList *feeTemplates(const QString &schoolId);
    static finance::LiveList *expenses(const QString &schoolId);
    // The newest 200 fee records.
    static finance::LiveList *feeRecords(const QString &schoolId);
    // Every fee record of the school, newest first.
    static finance::LiveList *allFeeRecords(const QString &schoolId);

    // Any other live list of the school, kept under `key` (which names what it
    // holds, e.g. "studentPayments/<id>"); `open` starts its query the first time.
    using Opener = finance::LiveList::Query;
    static finance::LiveList *keyed(const QString &schoolId, const QString &key, const Opener &open);
    static LiveDoc *school(const QString &schoolId);

    // The stores of the running program (nullptr without a store container).
    static FinanceStores *instance();
    int openCount() const { return int(lists_.size() + docs_.size()); }

private:
    explicit FinanceStores(QObject *parent);
    bool mayOpen(const QString &schoolId);
    void closeAll();
    finance::LiveList *list(const QString &kind, const QString &schoolId);
    finance::LiveList *openList(const QString &schoolId, const QString &key, const Opener &open);

    QString uid_;  // the account the open stores were read for
    QHash<QString, finance::LiveList *> lists_;
    QHash<QString, LiveDoc *> docs_;
};

}  // namespace lorvane::accountant
