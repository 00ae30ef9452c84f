#pragma once

#include "platform/cloud/database.h"

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

namespace lorvane::auth {
class IdentityService;
}

namespace lorvane::server {

// What the registration service accepts, in UTF-16 code units after trimming;
// the sign-up form limits its fields to the same.
namespace registration_limits {
inline constexpr qsizetype kMaxSchoolName = 200;
inline constexpr qsizetype kMaxDistrict = 200;
inline constexpr qsizetype kMaxAdminName = 200;
inline constexpr qsizetype kMaxAdminEmail = 254;
inline constexpr qsizetype kMinPassword = 8;
inline constexpr qsizetype kMaxPassword = 1024;
inline constexpr qsizetype kMaxSourceDetail = 200;
}  // namespace registration_limits

// The school registration service: takes the registration request of the
// sign-up page (schoolName, region, district, adminName, adminEmail,
// adminPassword, acquisitionSource, acquisitionSourceDetail) and answers
// {success, message, schoolId}. On success the school record, its first
// administrator's identity account and that account's users record exist, and
// the school is locked to that administrator; on refusal nothing is left
// behind, even when the process dies part-way: the account is created pending
// and made usable only once the records are committed, and a pending account
// left by an interrupted registration is settled (activated when its records
// exist, removed when not) when the service starts and before its address is
// refused as taken. It trusts nothing the page checked: every field is
// checked again.
class RegistrationService {
public:
    // Starts settling the pending accounts that earlier runs left behind.
    RegistrationService(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity);

    // Never fails: every refusal is an answer with success false and a message.
    // Continues on the thread that owns this service.
    QFuture<QJsonObject> handle(const QJsonObject &request);
    // `handle` as a callback, for the HTTP front (web_pages'
    // RegistrationHttpServer) to serve; this service must outlive it.
    std::function<QFuture<QJsonObject>(const QJsonObject &request)> handler();

    // The request's refusal message, or an empty text when it may proceed.
    static QString validate(const QJsonObject &request);

private:
    class Attempt;

    // Activates a pending account whose records exist and removes one whose
    // records do not. Answers whether the address is now held by an active account.
    QFuture<bool> settle(const QString &uid);

    std::shared_ptr<cloud::Database> server_;
    auth::IdentityService &identity_;
    // Addresses (lower case) with a registration under way in this process.
    QSet<QString> underWay_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

}  // namespace lorvane::server
