#pragma once

#include "lib/models/firestore_doc.h"

#include <QList>
#include <QWidget>
#include <functional>

class QAbstractButton;

namespace lorvane {

// The parent portal's row of child avatars: "Your Children" over one avatar per
// linked child (its student document), the selected one ringed and orange. It
// reports the tapped child's document id; the caller keeps the selection.
class ChildSwitcher : public QWidget {
    Q_OBJECT
public:
    ChildSwitcher(QList<FirestoreDoc> children, const QString &selectedId, std::function<void(const QString &)> onSelect,
                  QWidget *parent = nullptr);

    // The initials of a child: first letters of firstName and lastName, "??" for neither.
    static QString initials(const FirestoreDoc &child);
    // The name under the avatar: firstName, "Student" without one.
    static QString displayName(const FirestoreDoc &child);

    QList<QAbstractButton *> entries() const;

private:
    QList<QAbstractButton *> entries_;
};

}  // namespace lorvane
