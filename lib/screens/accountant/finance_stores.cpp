/*
 * Keeps one live store per query and school, so that callers asking for the same data share one
 * listener. The static getters find the FinanceStores object under the current container, and
 * openList or school then returns the open store or starts a new one. Each request first passes
 * mayOpen, which ties the open stores to the signed-in account. When the account changes, closeAll
 * deletes them, so callers should hold the pointers they get as ones that can go away.
 */
#include "lib/screens/accountant/finance_stores.h"

#include "lib/providers/provider_container.h"
#include "platform/core/error.h"

#include <QPointer>

namespace lorvane::accountant {

namespace {

const QString kObjectName = QStringLiteral("accountantFinanceStores");

QString signedInUid()
{
    const auto &user = authStateProvider().user();
    return user ? user->uid : QString();
}

}  // namespace

void LiveDoc::setDoc(const std::optional<FirestoreDoc> &doc)
{
    // The flag and the document are set before the signal, so that slots reading them see the new
    // state. An empty doc with delivered_ set means that the answer came and there is no document.
    delivered_ = true;
    doc_ = doc;
    emit changed();
}

void LiveDoc::setFailed()
{
    // A failure also counts as delivered, which lets a waiting view stop waiting. It drops the
    // last document and looks the same to readers as a document that doesn't exist.
    delivered_ = true;
    doc_.reset();
    emit changed();
}

FinanceStores::FinanceStores(QObject *parent) : QObject(parent)
{
    setObjectName(kObjectName);
    // Only a different account closes the stores; a change signal that leaves the uid the same
    // keeps them streaming. Signing out gives an empty uid, which differs from that of any open
    // store.
    connect(&authStateProvider(), &AuthStateStore::changed, this, [this] {
        if (signedInUid() != uid_)
            closeAll();
    });
}

FinanceStores *FinanceStores::instance()
{
    if (!ProviderContainer::exists())
        return nullptr;
    ProviderContainer &container = ProviderContainer::current();
    // The container owns the object and is searched by the name the constructor sets, so a new
    // container gets its own stores and the old ones go with the old container.
    if (auto *existing = container.findChild<FinanceStores *>(kObjectName, Qt::FindDirectChildrenOnly))
        return existing;
    return new FinanceStores(&container);
}

bool FinanceStores::mayOpen(const QString &schoolId)
{
    const QString uid = signedInUid();
    if (uid.isEmpty() || schoolId.isEmpty())
        return false;
    // The account is checked here too, as a caller may react to a sign-in before the change signal
    // reaches this object. The new uid is set after closeAll, which clears uid_.
    if (uid != uid_) {
        closeAll();
        uid_ = uid;
    }
    return true;
}

void FinanceStores::closeAll()
{
    // Deleting a store ends its listener; a snapshot already queued for it is
    // dropped with it.
    const auto lists = lists_.values();
    const auto docs = docs_.values();
    // The hashes are emptied before the stores are deleted, so code that runs during the deletion
    // can't be handed a dying store.
    lists_.clear();
    docs_.clear();
    uid_.clear();
    qDeleteAll(lists);
    qDeleteAll(docs);
}

finance::LiveList *FinanceStores::openList(const QString &schoolId, const QString &key, const Opener &open)
{
    // This must come before the lookup, since it may empty lists_ when the account has changed.
    if (!mayOpen(schoolId))
        return nullptr;
    // Kind "payments" for school "s1" gives "payments/s1", so schools never share a store.
    const QString fullKey = key + u'/' + schoolId;
    if (finance::LiveList *existing = lists_.value(fullKey))
        return existing;
    finance::LiveList *store = finance::LiveList::follow(this, open);
    lists_.insert(fullKey, store);
    return store;
}

finance::LiveList *FinanceStores::list(const QString &kind, const QString &schoolId)
{
    // The stores are the container's, and so are the services they read through.
    auto &container = *static_cast<ProviderContainer *>(parent());
    FinanceService &finance = container.finance();
    StudentsService &students = container.students();
    return openList(schoolId, kind,
                    [&finance, &students, kind, schoolId](QObject *context, StudentsService::DocsCallback onData,
                                                          cloud::ErrorCallback onError) {
                        if (kind == QLatin1String("payments"))
                            return finance.payments(schoolId, context, onData, onError);
                        if (kind == QLatin1String("students"))
                            return students.students(schoolId, context, onData, onError);
                        if (kind == QLatin1String("feeTemplates"))
                            return finance.feeTemplates(schoolId, context, onData, onError);
                        if (kind == QLatin1String("feeRecords"))
                            return finance.feeRecords(schoolId, context, onData, onError);
                        if (kind == QLatin1String("allFeeRecords"))
                            return finance.allFeeRecords(schoolId, context, onData, onError);
                        // Any kind not named above ends up here. A new kind needs its own branch,
                        // or it would list expenses under its own key.
                        return finance.expenses(schoolId, context, onData, onError);
                    });
}

finance::LiveList *FinanceStores::payments(const QString &schoolId)
{
    auto *stores = instance();
    return stores ? stores->list(QStringLiteral("payments"), schoolId) : nullptr;
}

finance::LiveList *FinanceStores::students(const QString &schoolId)
{
    auto *stores = instance();
    return stores ? stores->list(QStringLiteral("students"), schoolId) : nullptr;
}

finance::LiveList *FinanceStores::feeTemplates(const QString &schoolId)
{
    auto *stores = instance();
    return stores ? stores->list(QStringLiteral("feeTemplates"), schoolId) : nullptr;
}

finance::LiveList *FinanceStores::expenses(const QString &schoolId)
{
    auto *stores = instance();
    return stores ? stores->list(QStringLiteral("expenses"), schoolId) : nullptr;
}

finance::LiveList *FinanceStores::feeRecords(const QString &schoolId)
{
    auto *stores = instance();
    return stores ? stores->list(QStringLiteral("feeRecords"), schoolId) : nullptr;
}

finance::LiveList *FinanceStores::allFeeRecords(const QString &schoolId)
{
    auto *stores = instance();
    return stores ? stores->list(QStringLiteral("allFeeRecords"), schoolId) : nullptr;
}

finance::LiveList *FinanceStores::keyed(const QString &schoolId, const QString &key, const Opener &open)
{
    auto *stores = instance();
    // These keys share one hash with the built-in kinds, so a key such as "payments" would return
    // the store of that kind. For a key already open, `open` is not called.
    return stores ? stores->openList(schoolId, key, open) : nullptr;
}

LiveDoc *FinanceStores::school(const QString &schoolId)
{
    auto *stores = instance();
    if (!stores || !stores->mayOpen(schoolId))
        return nullptr;
    if (LiveDoc *open = stores->docs_.value(schoolId))
        return open;
    auto *store = new LiveDoc(stores);
    // The store is registered before its listener starts, so a call for the same school made
    // meanwhile finds it instead of opening a second one.
    stores->docs_.insert(schoolId, store);
    // The callbacks hold a guarded pointer: one that arrives after closeAll has deleted the store
    // does nothing.
    QPointer<LiveDoc> guard(store);
    store->listener = ProviderContainer::current().schoolSettings().school(
        schoolId, store,
        [guard](const std::optional<FirestoreDoc> &doc) {
            if (guard)
                guard->setDoc(doc);
        },
        [guard](const Error &) {
            if (guard)
                guard->setFailed();
        });
    return store;
}

}  // namespace lorvane::accountant
