/*
 * Splits a document pattern into segments once, then matches addresses against that list without
 * reading the text again. The constructor either throws or leaves an even, non-empty list in which
 * each segment holds a literal or a wildcard name, not both. Both matching methods walk the list
 * by position and take an empty wildcard name to mean that the literal must be equal.
 */
#include "platform/server/path_pattern.h"

#include "platform/core/error.h"

#include <QSet>

namespace lorvane::server {

PathPattern::PathPattern(const QString &pattern) : text_(pattern)
{
    const QStringList parts = pattern.split(QLatin1Char('/'));
    if (pattern.isEmpty() || parts.size() % 2 != 0)
        throw Error(errc::InvalidArgument, QStringLiteral("A document pattern needs an even number of segments: %1").arg(pattern));
    QSet<QString> names;
    for (const QString &part : parts) {
        if (part.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("Empty segment in pattern: %1").arg(pattern));
        Segment segment;
        // The length test keeps "{}" a literal, so a wildcard's name is never empty, which the
        // matching below relies on.
        if (part.startsWith(QLatin1Char('{')) && part.endsWith(QLatin1Char('}')) && part.size() > 2) {
            segment.wildcard = part.mid(1, part.size() - 2);
            if (names.contains(segment.wildcard))
                throw Error(errc::InvalidArgument, QStringLiteral("Wildcard named twice in pattern: %1").arg(pattern));
            names.insert(segment.wildcard);
        } else {
            segment.literal = part;
        }
        segments_.append(segment);
    }
}

std::optional<QMap<QString, QString>> PathPattern::match(const cloud::DocumentPath &path) const
{
    const QStringList &segments = path.segments();
    if (segments.size() != segments_.size())
        return std::nullopt;
    QMap<QString, QString> values;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment &pattern = segments_.at(i);
        if (pattern.wildcard.isEmpty()) {
            if (pattern.literal != segments.at(i))
                return std::nullopt;
        } else {
            values.insert(pattern.wildcard, segments.at(i));
        }
    }
    return values;
}

std::optional<PathPattern::ShapeMatch> PathPattern::matchShape(const Shape &shape) const
{
    if (shape.size() != segments_.size())
        return std::nullopt;
    ShapeMatch out;
    for (qsizetype i = 0; i < shape.size(); ++i) {
        const Segment &pattern = segments_.at(i);
        const std::optional<QString> &segment = shape.at(i);
        if (pattern.wildcard.isEmpty()) {
            // For "users/{uid}", a shape of anything followed by "a1" gives uid = "a1" with
            // coversAll false.
            if (!segment)
                out.coversAll = false;  // only the paths holding the literal here
            else if (pattern.literal != *segment)
                return std::nullopt;
        } else if (segment) {
            out.values.insert(pattern.wildcard, *segment);
        } else {
            out.unknown.append(pattern.wildcard);
        }
    }
    return out;
}

QString PathPattern::collectionId() const
{
    // The constructor guarantees at least two segments, so the index is valid: with four segments
    // it is 2, the last collection in the address.
    const Segment &segment = segments_.at(segments_.size() - 2);
    return segment.literal;
}

}  // namespace lorvane::server
