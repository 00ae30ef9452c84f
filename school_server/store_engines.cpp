#include "school_server/store_engines.h"

#include "platform/cloud/embedded/embedded_store.h"
#include "platform/cloud/postgres/postgres_store.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"

#include <QDir>

namespace lorvane::server {

QList<cloud::IndexDefinition> applicationIndexes()
{
    namespace c = records::collection;
    namespace f = records::field;
    using cloud::Direction;
    using cloud::IndexScope;
    return {
        // A parent's children are found across every school.
        {c::students, {{f::parentUserId}}, IndexScope::CollectionGroup},
        // The account links are kept from the students an account is tied to.
        {c::students, {{f::userId}}},
        {c::students, {{f::parentUserId}}},
        // The pupils waiting for an address to be proven, by the address.
        {c::parentAddressWaits, {{f::emailKey}}},
        // Group broadcasts reach each campus's people by audience.
        {c::notifications, {{f::source}, {f::audience}, {f::createdAt, Direction::Descending}}},
        // Parent accounts are made oldest first.
        {c::pendingParentAccounts, {{f::createdAt}}},
        // The administrator's dashboard: active students, grades awaiting
        // review, and the newest and the term's payments and fee records.
        {c::students, {{f::active}}},
        {c::grades, {{f::status}, {f::createdAt, Direction::Descending}}},
        {c::payments, {{f::createdAt, Direction::Descending}}},
        {c::payments, {{f::status}, {f::createdAt}}},
        {c::feeRecords, {{f::createdAt, Direction::Descending}}},
        // The student's and the parent's portals: one student's newest fees
        // and payments and their sums, and the class's published grades and
        // registers.
        {c::feeRecords, {{f::studentId}, {f::createdAt, Direction::Descending}}},
        // A payment is allocated over its student's fee records.
        {c::feeRecords, {{f::studentId}}},
        {c::payments, {{f::studentId}, {f::createdAt, Direction::Descending}}},
        {c::payments, {{f::studentId}, {f::status}}},
        {c::grades, {{f::className}, {f::status}, {f::createdAt, Direction::Descending}}},
        {c::attendance, {{f::className}, {f::date, Direction::Descending}}},
        // The administrator's grade approvals (every submission, newest first)
        // and the teacher's class results of one term.
        {c::grades, {{f::createdAt, Direction::Descending}}},
        {c::grades, {{f::className}, {f::term}, {f::status}}},
        // The accountant's income and expense reports of a period.
        {c::expenses, {{f::date}}},
        // The operator's pages: every school, newest first, and every
        // account by name, read whole on a platform of thousands of schools.
        {c::schools, {{f::createdAt, Direction::Descending}}},
        {c::users, {{f::displayName}}},
    };
}

std::shared_ptr<cloud::StoreEngine> openStoreEngine(const ServerOptions &options)
{
    QList<cloud::IndexDefinition> indexes = options.indexes;
    indexes.append(applicationIndexes());
    if (!options.postgres.isEmpty()) {
        cloud::PostgresStore::Options storeOptions;
        storeOptions.connectionString = options.postgres;
        storeOptions.schema = options.postgresSchema;
        storeOptions.indexes = std::move(indexes);
        return cloud::PostgresStore::open(storeOptions);
    }
    cloud::EmbeddedStore::Options storeOptions;
    storeOptions.filePath = QDir(options.dataDir).absoluteFilePath(QString::fromLatin1(kStoreFileName));
    storeOptions.indexes = std::move(indexes);
    return cloud::EmbeddedStore::open(storeOptions);
}

}  // namespace lorvane::server
