#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QMap>
#include <QWidget>
#include <optional>
#include <vector>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class CommunicationService;
class TopBar;

// The one page on which every role reads its school's announcements, pinned
// ones first, as cards that open to show the whole text and the pictures. It
// finds the user's school and role itself; openers push it inside NavShellPage
// (see push()).
class NotificationsScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotificationsScreen(CommunicationService &communication, QWidget *parent = nullptr);

    // Pushes a new notifications page, reading through the program's communication service, in its NavShellPage, on the page stack of
    // `from` (the bells of the top bars and the home banners); of `schoolId`
    // when one is given.
    static void push(QWidget *from, const QString &schoolId = QString());

    // Shows the notices of `schoolId` rather than those of the account's own
    // school: a parent reads those of the school of the child shown, which
    // need not be the school the account names. Empty: the account's school.
    void showSchool(const QString &schoolId);

    enum class State { Loading, Empty, List };
    State state() const;
    // The headings and card titles in the order shown (tests, screen readers).
    QStringList shownItems() const;
    TopBar *topBar() const { return topBar_; }

private:
    void follow();
    void showAnnouncements();

    CommunicationService &communication_;
    TopBar *topBar_;
    QStackedWidget *pages_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    QString schoolId_;
    QString shownSchool_;
    QString role_;
    cloud::ListenerRegistration listener_;
    // The notices the school's organisation broadcast to the audiences the
    // role is one of, one query per audience.
    std::vector<cloud::ListenerRegistration> broadcastListeners_;
    QMap<QString, QList<FirestoreDoc>> broadcasts_;
    std::optional<QList<FirestoreDoc>> announcements_;
};

}  // namespace lorvane
