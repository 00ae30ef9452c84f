#pragma once

#include "lib/models/firestore_doc.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace lorvane {

// One child of a parent: the school that holds the student record and the
// record itself (its id is the student id).
class LinkedChild {
public:
    LinkedChild() = default;
    LinkedChild(QString schoolId, FirestoreDoc doc) : schoolId_(std::move(schoolId)), doc_(std::move(doc)) {}

    const QString &schoolId() const { return schoolId_; }
    const FirestoreDoc &doc() const { return doc_; }
    const QString &studentId() const { return doc_.id(); }

    // A missing or non-boolean `active` counts as enrolled.
    bool active() const { return doc_.boolOr(QStringLiteral("active"), true); }
    QString firstName() const { return doc_.strOr(QStringLiteral("firstName")); }
    QString lastName() const { return doc_.strOr(QStringLiteral("lastName")); }
    QString otherNames() const { return doc_.strOr(QStringLiteral("otherNames")); }
    std::optional<QString> className() const { return doc_.str(QStringLiteral("className")); }
    std::optional<QString> admissionNumber() const { return doc_.str(QStringLiteral("admissionNumber")); }
    std::optional<QString> deactivationReason() const { return doc_.str(QStringLiteral("deactivationReason")); }
    std::optional<QDateTime> deactivatedAt() const { return doc_.dateTime(QStringLiteral("deactivatedAt")); }

private:
    QString schoolId_;
    FirestoreDoc doc_;
};

}  // namespace lorvane
