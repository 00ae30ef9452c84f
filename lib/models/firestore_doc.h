#pragma once

#include "platform/cloud/snapshot.h"
#include "platform/cloud/value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace lorvane {

// One stored document as the screens read it: its id and its data exactly as the
// store delivered them. Every accessor tests the stored type strictly and falls
// back instead of failing, so an odd or missing field never breaks a screen.
// A stored null counts as missing.
class FirestoreDoc {
public:
    FirestoreDoc() = default;
    FirestoreDoc(QString id, cloud::ValueMap data);

    // A snapshot of a missing document gives an empty data map.
    static FirestoreDoc fromSnapshot(const cloud::DocumentSnapshot &snapshot);

    const QString &id() const { return id_; }
    const cloud::ValueMap &data() const { return data_; }

    // Text is never parsed and numbers are never turned into text.
    std::optional<QString> str(const QString &key) const;
    QString strOr(const QString &key, const QString &fallback = QString()) const;
    // Only a stored boolean counts; the text "true" does not.
    bool boolOr(const QString &key, bool fallback = false) const;
    // The stored integer or double unchanged (an integer stays an integer).
    cloud::Value numOr(const QString &key, const cloud::Value &fallback = cloud::Value(qint64(0))) const;
    // numOr truncated toward zero. A stored NaN gives the fallback and values
    // beyond the integer range saturate, so no stored value can fail the read.
    qint64 intOr(const QString &key, qint64 fallback = 0) const;
    double doubleOr(const QString &key) const;
    // A stored timestamp in local time; date texts such as "2025-03-05" are not moments.
    std::optional<QDateTime> dateTime(const QString &key) const;
    // The map elements of a stored list, in order; other elements are dropped.
    QList<cloud::ValueMap> listOfMaps(const QString &key) const;

private:
    const cloud::Value *find(const QString &key) const;

    QString id_;
    cloud::ValueMap data_;
};

}  // namespace lorvane
