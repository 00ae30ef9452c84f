/*
 * Ranks school class names by matching patterns against them and sorts lists by that rank. The
 * patterns are tried in a fixed order and the first match decides; a name that fits none gets a
 * fixed high rank. Sorting ranks each name once, then compares ranks and, between equals, the
 * names.
 */
#include "lib/utils/class_order.h"

#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace lorvane {

namespace {

constexpr int kUnknownRank = 99;

// The number a pattern captured plus the rank of the level's first class;
// a number too large to rank counts as unknown.
int rankFrom(const QRegularExpressionMatch &match, int offset)
{
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    // Compared before adding, so the sum below cannot overflow an int.
    if (!ok || number > INT_MAX - offset)
        return kUnknownRank;
    return int(number) + offset;
}

}  // namespace

int gesRank(const QString &className)
{
    // `[a-z]?` after a class number lets a stream letter through ("kg 1b", "primary 1a").
    static const QRegularExpression nursery(QStringLiteral("nursery|cr[e\\x{00E8}]che"));
    static const QRegularExpression kg1(QStringLiteral(R"(\bkg\s*1[a-z]?\b|kindergarten\s*1)"));
    static const QRegularExpression kg2(QStringLiteral(R"(\bkg\s*2[a-z]?\b|kindergarten\s*2)"));
    static const QRegularExpression kgAlone(QStringLiteral(R"(^\bkg\b$|^kindergarten$)"));
    static const QRegularExpression primary(QStringLiteral(R"(\b(?:primary|basic|class)\s*(\d+)[a-z]?\b)"));
    // Takes one digit only and must fit the whole name: "p4" and "b4a" both give 6.
    static const QRegularExpression shortPrimary(QStringLiteral(R"(^[pb](\d)[a-z]?$)"));
    static const QRegularExpression jhs(QStringLiteral(R"(\b(?:jhs|j\.h\.s|junior)\s*(\d+)[a-z]?\b)"));

    // The patterns are written in lower case and some are anchored, so case and outer spaces go
    // first.
    const QString name = className.toLower().trimmed();
    if (nursery.match(name).hasMatch())
        return 0;
    if (kg1.match(name).hasMatch())
        return 1;
    if (kg2.match(name).hasMatch())
        return 2;
    if (kgAlone.match(name).hasMatch())
        return 1;
    if (const auto m = primary.match(name); m.hasMatch())
        return rankFrom(m, 2);
    if (const auto m = shortPrimary.match(name); m.hasMatch())
        return rankFrom(m, 2);
    // Carries on after "primary 6", which ranks 8: "jhs 1" gives 9, the same as "basic 7".
    if (const auto m = jhs.match(name); m.hasMatch())
        return rankFrom(m, 8);
    return kUnknownRank;
}

QStringList sortByGesOrder(const QStringList &classNames)
{
    std::vector<std::pair<int, QString>> ranked;
    ranked.reserve(classNames.size());
    for (const QString &name : classNames)
        ranked.emplace_back(gesRank(name), name);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        // Puts streams in order, "Primary 1A" before "Primary 1B"; capitals come before small
        // letters.
        return QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
    });
    QStringList sorted;
    sorted.reserve(classNames.size());
    for (auto &entry : ranked)
        sorted.append(std::move(entry.second));
    return sorted;
}

}  // namespace lorvane
