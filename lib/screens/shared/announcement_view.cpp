/*
 * Turns stored records into the announcements a given role may see, and supplies the look and time
 * text a card needs. groupAnnouncements() reads each record through fromDoc(), drops those
 * visibleTo() refuses and splits the rest by the pinned flag. addGroupBroadcasts() can then be
 * applied to that result: it mixes broadcasts into the unpinned list and sorts that list by time.
 * Fallbacks for absent fields are settled while reading, so later steps need not know the field
 * names.
 */
#include "lib/screens/shared/announcement_view.h"

#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/shell/shell_icons.h"

#include <algorithm>
#include <limits>

namespace lorvane {

namespace {

// A stored list of texts; other elements are dropped. None when the field is
// missing or not a list.
std::optional<QStringList> textList(const FirestoreDoc &doc, const QString &key)
{
    const auto it = doc.data().constFind(key);
    if (it == doc.data().constEnd() || !it->isList())
        return std::nullopt;
    // A stored list with no texts in it gives an empty list, which is not the same as none.
    QStringList texts;
    for (const cloud::Value &element : it->toList()) {
        if (element.isString())
            texts << element.toString();
    }
    return texts;
}

// Tries the fields in order and skips empty texts as well as missing ones. With an empty "tag" and
// "Fees" in "category", the result is "Fees".
QString firstText(const FirestoreDoc &doc, std::initializer_list<const char *> keys, const QString &fallback)
{
    for (const char *key : keys) {
        const QString value = doc.strOr(QString::fromLatin1(key));
        if (!value.isEmpty())
            return value;
    }
    return fallback;
}

}  // namespace

AnnouncementView AnnouncementView::fromDoc(const FirestoreDoc &doc)
{
    AnnouncementView view;
    view.id = doc.id();
    view.title = doc.strOr(QStringLiteral("title"));
    view.body = doc.str(QStringLiteral("body")).value_or(doc.strOr(QStringLiteral("content")));
    // Lower case is needed because categoryLook() compares exactly: a stored "Fees" would
    // otherwise get the default look.
    view.category = firstText(doc, {"tag", "category"}, QStringLiteral("general")).toLower();
    view.pinned = doc.boolOr(QStringLiteral("pinned"), false);
    view.targetRoles = textList(doc, QStringLiteral("targetRoles"));
    view.imageUrls = textList(doc, QStringLiteral("imageUrls")).value_or(QStringList());
    // `createdBy` is what the compose sheet writes, so it comes before the default.
    view.author = firstText(doc, {"postedBy", "by", "authorName", "createdBy"}, QStringLiteral("School Admin"));
    view.createdAt = doc.dateTime(QStringLiteral("createdAt"));
    return view;
}

// The pinned flag and target roles keep their defaults, so a broadcast is never pinned and
// visibleTo() accepts it for every role.
AnnouncementView AnnouncementView::fromGroupBroadcast(const FirestoreDoc &doc)
{
    AnnouncementView view;
    // Broadcasts live in another collection than announcements: keep the ids apart.
    view.id = QStringLiteral("broadcast:") + doc.id();
    view.title = doc.strOr(QStringLiteral("title"));
    view.body = doc.strOr(QStringLiteral("body"));
    // Maps the broadcast's type to the category words that categoryLook() knows; any other type
    // becomes "general".
    const QString type = doc.strOr(QStringLiteral("type"));
    if (type == QLatin1String("payment"))
        view.category = QStringLiteral("fees");
    else if (type == QLatin1String("grade"))
        view.category = QStringLiteral("academic");
    else
        view.category = QStringLiteral("general");
    view.author = firstText(doc, {"sentByName"}, QStringLiteral("Central Admin"));
    view.createdAt = doc.dateTime(QStringLiteral("createdAt"));
    return view;
}

bool AnnouncementView::visibleTo(const QString &role) const
{
    // The limit applies to these two roles alone, and the match is exact. A student is refused a
    // record addressed to ["parent"] but sees one with an empty list.
    if (role != QLatin1String("student") && role != QLatin1String("parent"))
        return true;
    return !targetRoles || targetRoles->isEmpty() || targetRoles->contains(role);
}

CategoryLook categoryLook(const QString &category)
{
    if (category == QLatin1String("urgent"))
        return {AppColors::signOut(), ShellIcons::priority()};
    if (category == QLatin1String("meeting"))
        return {AppColors::navy(), ShellIcons::meetingGroup()};
    if (category == QLatin1String("fees"))
        return {AppColors::amber(), ShellIcons::payments()};
    if (category == QLatin1String("academic"))
        return {AppColors::blue(), ShellIcons::school()};
    if (category == QLatin1String("sports"))
        return {AppColors::green(), ShellIcons::trophy()};
    // "general" has no case of its own and lands here along with unknown categories.
    return {AppColors::textSecondary(), ShellIcons::megaphone()};
}

QString relativeTime(const std::optional<QDateTime> &moment, const QDateTime &now)
{
    if (!moment || !moment->isValid())
        return QString();
    const qint64 seconds = moment->secsTo(now);
    // A moment later than `now` gives a negative count and so also reads "Just now", which covers
    // clocks that differ a little.
    if (seconds < 60)
        return QStringLiteral("Just now");
    // Whole units are rounded down: 3599 seconds give "59m ago", and 100000 seconds give "1d ago".
    if (seconds < 60 * 60)
        return formats::integerText(seconds / 60) + QStringLiteral("m ago");
    if (seconds < 24 * 60 * 60)
        return formats::integerText(seconds / 3600) + QStringLiteral("h ago");
    if (seconds < 7 * 24 * 60 * 60)
        return formats::integerText(seconds / 86400) + QStringLiteral("d ago");
    return formats::slashDate(moment->toLocalTime());
}

AnnouncementGroups groupAnnouncements(const QList<FirestoreDoc> &docs, const QString &role)
{
    AnnouncementGroups groups;
    for (const FirestoreDoc &doc : docs) {
        AnnouncementView view = AnnouncementView::fromDoc(doc);
        if (!view.visibleTo(role))
            continue;
        (view.pinned ? groups.pinned : groups.recent).append(std::move(view));
    }
    return groups;
}

void addGroupBroadcasts(AnnouncementGroups &groups, const QList<FirestoreDoc> &broadcasts)
{
    // Without broadcasts the list keeps the order it came in; the sort by time below happens only
    // when there is something to mix in.
    if (broadcasts.isEmpty())
        return;
    QList<AnnouncementView> merged = groups.recent;
    for (const FirestoreDoc &doc : broadcasts)
        merged.append(AnnouncementView::fromGroupBroadcast(doc));
    // A moment not yet stamped by the server is the newest.
    auto key = [](const AnnouncementView &view) {
        // The largest possible key puts such an entry at the top of the descending order.
        return view.createdAt && view.createdAt->isValid() ? view.createdAt->toMSecsSinceEpoch()
                                                           : std::numeric_limits<qint64>::max();
    };
    // Stability decides ties: announcements were put in the list before the broadcasts, so at
    // equal times they stay ahead.
    std::stable_sort(merged.begin(), merged.end(),
                     [&](const AnnouncementView &a, const AnnouncementView &b) { return key(a) > key(b); });
    groups.recent = merged;
}

}  // namespace lorvane
