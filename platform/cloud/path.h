#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>

namespace lorvane::cloud {

class DocumentPath;

// The address of a collection: an odd number of segments
// ("schools", or "schools", id, "students").
// Segments are opaque: an id may hold blanks, dots, "@" or "/" and is never split.
class CollectionPath {
public:
    CollectionPath() = default;
    // Throws lorvane::Error("invalid-argument") for an even or zero count or an empty segment.
    explicit CollectionPath(QStringList segments);
    CollectionPath(std::initializer_list<QString> segments) : CollectionPath(QStringList(segments)) {}

    static CollectionPath root(const QString &collectionId) { return CollectionPath({collectionId}); }
    DocumentPath doc(const QString &id) const;

    const QStringList &segments() const { return segments_; }
    // The last segment ("students").
    QString collectionId() const { return segments_.isEmpty() ? QString() : segments_.last(); }
    // The document this collection hangs from; invalid for a top-level collection.
    DocumentPath parent() const;
    bool isValid() const { return !segments_.isEmpty(); }
    // Canonical text: segments joined by "/", each with "%" and "/" escaped as "%25"
    // and "%2F", so that distinct paths always give distinct texts.
    QString toString() const;
    static CollectionPath fromString(const QString &text);

    friend bool operator==(const CollectionPath &, const CollectionPath &) = default;

private:
    QStringList segments_;
};

// The address of a document: an even, non-zero number of segments.
class DocumentPath {
public:
    DocumentPath() = default;
    // Throws lorvane::Error("invalid-argument") for an odd or zero count or an empty segment.
    explicit DocumentPath(QStringList segments);
    DocumentPath(std::initializer_list<QString> segments) : DocumentPath(QStringList(segments)) {}

    CollectionPath collection(const QString &collectionId) const;

    const QStringList &segments() const { return segments_; }
    QString id() const { return segments_.isEmpty() ? QString() : segments_.last(); }
    CollectionPath parent() const;
    bool isValid() const { return !segments_.isEmpty(); }
    QString toString() const;
    static DocumentPath fromString(const QString &text);

    friend bool operator==(const DocumentPath &, const DocumentPath &) = default;
    friend bool operator<(const DocumentPath &a, const DocumentPath &b) { return a.toString() < b.toString(); }

private:
    QStringList segments_;
};

// Escapes one segment for the canonical text form.
QString escapePathSegment(const QString &segment);
QString unescapePathSegment(const QString &escaped);

}  // namespace lorvane::cloud
