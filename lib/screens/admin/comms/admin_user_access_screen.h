#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/widgets/coalesced_call.h"
#include "platform/cloud/listener_registration.h"

#include <QColor>
#include <QIcon>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class PeopleService;
class SchoolSettingsService;
class TopBar;
namespace people_kit {
class Banner;
}

// The administrator's page of the school's sign-in accounts, pushed over the
// portal: change a user's role, send a password-reset e-mail or hand over a
// reset link (copied, or printed in a letter), and choose which
// portal tabs a teacher or an accountant sees. The founding administrator is
// shown but cannot be changed.
class AdminUserAccessScreen : public QWidget {
    Q_OBJECT
public:
    struct TabDef {
        QString key;
        QString label;
    };

    AdminUserAccessScreen(PeopleService &people, SchoolSettingsService &settings, const QString &schoolId,
                          QWidget *parent = nullptr);
    ~AdminUserAccessScreen() override;

    // The tabs of a role that can be hidden (teacher and accountant; none else).
    static const QList<TabDef> &tabsFor(const QString &role);
    static QString roleLabel(const QString &role);
    static QColor roleColor(const QString &role);
    // Up to two initials in capitals; "??" for a blank name.
    static QString initials(const QString &displayName);

    // The list to store after switching `key` on or off in `effective` (the
    // user's allowed tabs as shown): every tab of the role on means no
    // restriction, stored as the empty list. None when the switch would leave
    // none of the role's tabs on, since an empty stored list means every tab.
    static std::optional<QStringList> switchedTabs(const QStringList &effective, const QString &key, bool on,
                                                   const QStringList &roleKeys);

    bool isLoaded() const { return loaded_; }
    QString errorText() const { return errorText_; }

private:
    void load();
    void rebuild();
    void scheduleRebuild();
    void appendCards(int count);
    void showMore();
    QWidget *userCard(const FirestoreDoc &user);
    QWidget *restrictions(const FirestoreDoc &user, const QString &role);
    void saveTabRestrictions(const FirestoreDoc &user, const QString &role, const QString &key, bool on);
    void changeRole(const FirestoreDoc &user);
    void applyRole(const FirestoreDoc &user, const QString &role);
    void resetPassword(const FirestoreDoc &user);
    // Reset Password without mail: a new set-password link, copied or printed
    // in a letter, to hand to the account's owner.
    void resetLinkDialog(const FirestoreDoc &user);
    void handOverResetLink(const FirestoreDoc &user, const QString &use);
    void fail(const QString &message);
    static QString roleOf(const FirestoreDoc &user);
    static QString signedInUid();

    PeopleService &people_;
    QString schoolId_;
    SchoolLetterhead letterhead_;
    cloud::ListenerRegistration schoolListener_;
    TopBar *topBar_;
    QStackedWidget *pages_;
    QWidget *body_;
    people_kit::Banner *banner_;
    QWidget *cards_ = nullptr;
    QVBoxLayout *bodyLayout_;

    QSet<QString> expanded_;
    QMap<QString, QStringList> privileges_;
    std::optional<QString> busyUser_;
    QString errorText_;
    std::optional<QString> lockedAdmin_;
    bool loaded_ = false;
    bool usersArrived_ = false;
    CoalescedCall rebuildSoon_{this, [this] { rebuild(); }};
    QList<FirestoreDoc> users_;
    // The listed accounts in their order; cards are made for the first
    // built_ of them, more as the list is scrolled.
    QList<FirestoreDoc> listed_;
    int built_ = 0;
    int shown_ = 0;
    static constexpr int kCardsPerStep = 60;
    QScrollArea *scroll_ = nullptr;
    // The card buttons' icons, tinted for the theme on show.
    QList<QIcon> icons_;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
