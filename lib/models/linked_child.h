#pragma once

#include "lib/models/firestore_doc.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace lorvane {

// A record a child left behind at a school they moved away from.
struct EarlierRecord {
    QString schoolId;
    QString studentId;
    bool operator==(const EarlierRecord &) const = default;
};

// One child of a parent: the school that holds the student record and the
// record itself (its id is the student id), with the records the child left
// behind at the schools they moved away from, most recent first.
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
    // The move that made this record, or that took the child away from it.
    QString transferId() const { return doc_.strOr(QStringLiteral("transferId")); }

    const QList<EarlierRecord> &earlier() const { return earlier_; }
    void setEarlier(QList<EarlierRecord> earlier) { earlier_ = std::move(earlier); }

private:
    QString schoolId_;
    FirestoreDoc doc_;
    QList<EarlierRecord> earlier_;
};

}  // namespace lorvane
