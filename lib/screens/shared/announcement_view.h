#pragma once

#include "lib/models/firestore_doc.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <optional>

namespace lorvane {

// One announcement record as the notifications page reads it, with every
// fallback applied.
struct AnnouncementView {
    QString id;
    QString title;
    QString body;
    QString category;  // lower case; "general" when missing
    bool pinned = false;
    std::optional<QStringList> targetRoles;  // none: every role
    QStringList imageUrls;
    QString author;
    std::optional<QDateTime> createdAt;

    static AnnouncementView fromDoc(const FirestoreDoc &doc);
    // A notice the school's organisation broadcast to its campuses, shown like
    // an announcement by its sender.
    static AnnouncementView fromGroupBroadcast(const FirestoreDoc &doc);

    // Students and parents see what is addressed to everyone or to their role;
    // every other role sees every announcement of the school.
    bool visibleTo(const QString &role) const;
};

// The accent colour and icon of a category.
struct CategoryLook {
    QColor accent;
    QIcon icon;
};
CategoryLook categoryLook(const QString &category);

// The relative time of a moment seen at `now`: "Just now", "5m ago", "3h ago",
// "2d ago", else the local date "5/3/2025"; "" without a moment.
QString relativeTime(const std::optional<QDateTime> &moment, const QDateTime &now);

// The announcements shown to `role`, split into the pinned and the other ones,
// each in the order of the list.
struct AnnouncementGroups {
    QList<AnnouncementView> pinned;
    QList<AnnouncementView> recent;
    bool isEmpty() const { return pinned.isEmpty() && recent.isEmpty(); }
};
AnnouncementGroups groupAnnouncements(const QList<FirestoreDoc> &docs, const QString &role);
// Adds the organisation's broadcasts to the unpinned ones, newest first; the
// announcements keep their order among themselves and come first at equal times.
void addGroupBroadcasts(AnnouncementGroups &groups, const QList<FirestoreDoc> &broadcasts);

}  // namespace lorvane
