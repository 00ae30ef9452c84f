#pragma once

#include "platform/cloud/value.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lorvane {

// An organisation: a network of branches or a group of schools.
class OrgModel {
public:
    // Throws lorvane::Error("invalid-argument") when a stored field has the wrong type.
    static OrgModel fromMap(const cloud::ValueMap &data);

    const QString &name() const { return name_; }
    const QString &type() const { return type_; }  // "branch" or "group"
    const QStringList &schoolIds() const { return schoolIds_; }

private:
    QString name_;
    QString type_;
    QStringList schoolIds_;
};

// One school of an organisation, as the organisation portal lists it.
class SchoolSummary {
public:
    // Throws lorvane::Error("invalid-argument") when a stored field has the wrong type.
    static SchoolSummary fromMap(const QString &id, const cloud::ValueMap &data);

    const QString &id() const { return id_; }
    const QString &name() const { return name_; }
    const std::optional<QString> &logoUrl() const { return logoUrl_; }
    const std::optional<qint64> &studentCount() const { return studentCount_; }

private:
    QString id_;
    QString name_;
    std::optional<QString> logoUrl_;
    std::optional<qint64> studentCount_;
};

}  // namespace lorvane
