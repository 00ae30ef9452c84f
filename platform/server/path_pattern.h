#pragma once

#include "platform/cloud/path.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace lorvane::server {

// A document address with named wildcards, as hosted rules and triggers write
// them: "schools/{schoolId}/students/{studentId}". A wildcard matches exactly one
// segment; every other segment must be equal.
class PathPattern {
public:
    // Throws lorvane::Error("invalid-argument") for an odd or empty pattern, an
    // empty segment or a wildcard named twice.
    explicit PathPattern(const QString &pattern);

    // The wildcards' values when `path` matches.
    std::optional<QMap<QString, QString>> match(const cloud::DocumentPath &path) const;

    // The paths a query may return, segment by segment: a segment left empty
    // (nullopt) may be anything.
    using Shape = QList<std::optional<QString>>;
    struct ShapeMatch {
        QMap<QString, QString> values;  // wildcards the known segments fix
        QStringList unknown;            // wildcards that may take any value
        bool coversAll = true;          // whether every path of the shape matches
    };
    // How the pattern meets the paths of `shape`; nothing when none of them matches.
    std::optional<ShapeMatch> matchShape(const Shape &shape) const;
    qsizetype segmentCount() const { return segments_.size(); }

    const QString &text() const { return text_; }
    // The id of the collection the pattern addresses, or empty when it is a wildcard.
    QString collectionId() const;

private:
    struct Segment {
        QString literal;
        QString wildcard;  // non-empty for "{name}"
    };
    QString text_;
    QList<Segment> segments_;
};

}  // namespace lorvane::server
