/*
 * Prepares people's names for display, either by dropping leading titles or by putting the surname
 * first. The two public functions are independent of each other, and neither changes its input.
 */
#include "lib/utils/names.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace lorvane {

namespace {

bool isTitle(const QString &word)
{
    static const QSet<QString> titles{"dr",     "mr",    "mrs", "ms",   "miss", "prof", "rev",  "ven", "sir",
                                      "nana",   "alhaji", "hajia", "hon", "barr", "engr", "capt", "maj"};
    // Dots and commas are removed before the lookup, so "Rev." and "Mrs.," both match. The whole
    // word must match, so "Drew" is not taken for "Dr".
    QString bare = word.toLower();
    bare.remove(QLatin1Char('.'));
    bare.remove(QLatin1Char(','));
    return titles.contains(bare);
}

}  // namespace

QString stripTitle(const QString &name)
{
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
    const QString trimmed = name.trimmed();
    const QStringList words = trimmed.split(blanks, Qt::SkipEmptyParts);
    qsizetype first = 0;
    // Stops at the first word that is not a title; a title later in the name stays.
    while (first < words.size() && isTitle(words[first]))
        ++first;
    // Also true for a blank name, which has no words and comes back empty.
    if (first == words.size())
        return trimmed;
    return words.mid(first).join(QLatin1Char(' '));
}

QString fmtName(const QString &firstName, const QString &lastName, const QString &otherNames)
{
    // Other names alone are not enough: without a first or last name the result is still the dash.
    if (firstName.isEmpty() && lastName.isEmpty())
        return QStringLiteral("\u2014");
    QStringList given;
    if (!firstName.isEmpty())
        given.append(firstName);
    if (!otherNames.isEmpty())
        given.append(otherNames);
    const QString joined = given.join(QLatin1Char(' '));
    const QString last = lastName.toUpper();
    return joined.isEmpty() ? last : last + QStringLiteral(", ") + joined;
}

}  // namespace lorvane
