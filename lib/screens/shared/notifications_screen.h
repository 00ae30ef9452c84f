#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QWidget>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class TopBar;

// The one page on which every role reads its school's announcements, pinned
// ones first, as cards that open to show the whole text and the pictures. It
// finds the user's school and role itself; openers push it inside NavShellPage
// (see push()).
class NotificationsScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotificationsScreen(QWidget *parent = nullptr);

    // Pushes a new notifications page, in its NavShellPage, on the page stack of
    // `from` (the bells of the top bars and the home banners).
    static void push(QWidget *from);

    enum class State { Loading, Empty, List };
    State state() const;
    // The headings and card titles in the order shown (tests, screen readers).
    QStringList shownItems() const;
    TopBar *topBar() const { return topBar_; }

private:
    void follow();
    void showAnnouncements();

    TopBar *topBar_;
    QStackedWidget *pages_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    QString schoolId_;
    QString role_;
    cloud::ListenerRegistration listener_;
    // An administrator also reads the notices the school's organisation broadcast.
    cloud::ListenerRegistration broadcastsListener_;
    std::optional<QList<FirestoreDoc>> announcements_;
    QList<FirestoreDoc> broadcasts_;
};

}  // namespace lorvane
