#pragma once

#include "platform/cloud/database.h"

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <memory>

namespace lorvane::auth {
class IdentityService;
}

namespace lorvane::server {

// The school registration service: takes the registration request of the
// sign-up page (schoolName, region, district, adminName, adminEmail,
// adminPassword, acquisitionSource, acquisitionSourceDetail) and answers
// {success, message, schoolId}. On success the school record, its first
// administrator's identity account and that account's users record exist, and
// the school is locked to that administrator; on refusal nothing is left
// behind. It trusts nothing the page checked: every field is checked again.
class RegistrationService {
public:
    RegistrationService(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity);

    // Never fails: every refusal is an answer with success false and a message.
    // Continues on the thread that owns this service.
    QFuture<QJsonObject> handle(const QJsonObject &request);

    // The request's refusal message, or an empty text when it may proceed.
    static QString validate(const QJsonObject &request);

private:
    QFuture<QJsonObject> createRecords(const QJsonObject &request, const QString &uid);

    std::shared_ptr<cloud::Database> server_;
    auth::IdentityService &identity_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

}  // namespace lorvane::server
