/*
 * Builds and checks collection and document paths, and converts them to and from one line of text.
 * Every non-empty path goes through checkSegments, where the parity of the segment count tells the
 * two kinds apart; steps down (doc, collection) and up (parent) add or drop one segment and so
 * switch kind. In text, each segment is escaped before joining and unescaped after splitting,
 * which keeps a "/" inside an id from being taken for a separator.
 */
#include "platform/cloud/path.h"

#include "platform/core/error.h"

namespace lorvane::cloud {

namespace {

void checkSegments(const QStringList &segments, bool wantDocument)
{
    // Zero is even and would pass as a document path below, so it is refused first.
    if (segments.isEmpty())
        throw Error(errc::InvalidArgument, QStringLiteral("A path needs at least one segment."));
    const bool isDocument = segments.size() % 2 == 0;
    if (isDocument != wantDocument)
        throw Error(errc::InvalidArgument,
                    wantDocument ? QStringLiteral("A document path needs an even number of segments.")
                                 : QStringLiteral("A collection path needs an odd number of segments."));
    for (const QString &s : segments) {
        if (s.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("A path segment may not be empty."));
        // PostgreSQL's text cannot hold one, and an id that only one engine
        // can store would be a different store on each.
        if (s.contains(QChar(u'\0')))
            throw Error(errc::InvalidArgument, QStringLiteral("A path segment may not contain a NUL character."));
    }
}

QString joinEscaped(const QStringList &segments)
{
    QString out;
    for (const QString &s : segments) {
        // An empty result marks the first segment; this works because checked segments are never
        // empty.
        if (!out.isEmpty())
            out += QLatin1Char('/');
        out += escapePathSegment(s);
    }
    return out;
}

QStringList splitEscaped(const QString &text)
{
    // Splitting an empty text would give one empty segment; an empty list gets the clearer error
    // about the segment count.
    if (text.isEmpty())
        return {};
    QStringList out;
    for (const QString &part : text.split(QLatin1Char('/')))
        out << unescapePathSegment(part);
    return out;
}

}  // namespace

QString escapePathSegment(const QString &segment)
{
    if (!segment.contains(QLatin1Char('%')) && !segment.contains(QLatin1Char('/')))
        return segment;
    QString out;
    out.reserve(segment.size() + 6);
    for (QChar c : segment) {
        // The percent sign must be escaped as well, or two ids would share a text: "a/b" becomes
        // "a%2Fb", while the id "a%2Fb" becomes "a%252Fb".
        if (c == QLatin1Char('%'))
            out += QStringLiteral("%25");
        else if (c == QLatin1Char('/'))
            out += QStringLiteral("%2F");
        else
            out += c;
    }
    return out;
}

QString unescapePathSegment(const QString &escaped)
{
    if (!escaped.contains(QLatin1Char('%')))
        return escaped;
    QString out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped[i];
        // One pass, in which decoded characters are not looked at again: "%252F" gives "%2F", not
        // "/". An unknown or cut-off code, such as "%41" or a final "%2", is kept as it stands.
        if (c == QLatin1Char('%') && i + 2 < escaped.size()) {
            const QStringView code = QStringView(escaped).mid(i + 1, 2);
            if (code == QLatin1String("25")) {
                out += QLatin1Char('%');
                i += 2;
                continue;
            }
            // Lower case is read too, though escapePathSegment writes only "%2F".
            if (code.compare(QLatin1String("2F"), Qt::CaseInsensitive) == 0) {
                out += QLatin1Char('/');
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

CollectionPath::CollectionPath(QStringList segments) : segments_(std::move(segments))
{
    checkSegments(segments_, false);
}

DocumentPath CollectionPath::doc(const QString &id) const
{
    if (!isValid())
        throw Error(errc::InvalidArgument, QStringLiteral("A document needs a valid collection."));
    QStringList s = segments_;
    s << id;
    return DocumentPath(std::move(s));
}

DocumentPath CollectionPath::parent() const
{
    // A top-level collection has one segment and no document above it. The default path is
    // returned because the checking constructor would throw on an empty list.
    if (segments_.size() < 3)
        return {};
    return DocumentPath(segments_.mid(0, segments_.size() - 1));
}

QString CollectionPath::toString() const
{
    return joinEscaped(segments_);
}

CollectionPath CollectionPath::fromString(const QString &text)
{
    return CollectionPath(splitEscaped(text));
}

DocumentPath::DocumentPath(QStringList segments) : segments_(std::move(segments))
{
    checkSegments(segments_, true);
}

CollectionPath DocumentPath::collection(const QString &collectionId) const
{
    // This test is essential: an empty path plus one id has one segment, which would pass as a
    // top-level collection.
    if (!isValid())
        throw Error(errc::InvalidArgument, QStringLiteral("A sub-collection needs a valid document."));
    QStringList s = segments_;
    s << collectionId;
    return CollectionPath(std::move(s));
}

CollectionPath DocumentPath::parent() const
{
    if (segments_.isEmpty())
        return {};
    // A valid document path has at least two segments, so an odd number of at least one remains.
    return CollectionPath(segments_.mid(0, segments_.size() - 1));
}

QString DocumentPath::toString() const
{
    return joinEscaped(segments_);
}

DocumentPath DocumentPath::fromString(const QString &text)
{
    return DocumentPath(splitEscaped(text));
}

}  // namespace lorvane::cloud
