#pragma once

#include "lib/models/linked_child.h"
#include "platform/cloud/database.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane {

// A parent's children, across schools when the parent's account has none, and
// the rule that a parent keeps read-only access for 90 days after a child left.
class ParentDataService {
public:
    using ChildrenCallback = std::function<void(const QList<LinkedChild> &)>;

    // 90 days of 24 hours.
    static constexpr qint64 kReadOnlyWindowMs = 7'776'000'000LL;

    ParentDataService() = delete;

    // The students whose parentUserId is the uid: in the given school, or in
    // every school at once when none is given.
    static cloud::ListenerRegistration linkedStudents(const std::optional<QString> &schoolId, const QString &uid,
                                                      QObject *context, ChildrenCallback onData,
                                                      cloud::ErrorCallback onError = {});
    // Each child once, as the record of the school that has them now: a
    // record the child left by a move is folded into the record the move made
    // (the two share the transfer), and kept among its earlier records. A
    // child who left without a move to a school of the server stays as left.
    static QList<LinkedChild> currentChildren(const QList<LinkedChild> &linked);
    // The selected child, else the first; none for no children.
    static std::optional<LinkedChild> activeChild(const QList<LinkedChild> &children,
                                                  const std::optional<QString> &selectedId);
    static bool isChildAccessible(const LinkedChild &child);
    // None for an enrolled child; 0 once the window has closed.
    static std::optional<qint64> accessDaysRemaining(const LinkedChild &child);
};

// The sentence part after a child's name: "has completed and is no longer enrolled".
QString deactivationLabel(const std::optional<QString> &reason);

}  // namespace lorvane
