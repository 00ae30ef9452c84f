#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/shared/announcement_view.h"
#include "lib/widgets/pressable.h"
#include "platform/cloud/listener_registration.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace lorvane {

class BottomSheet;
class CommunicationService;
class ComposeSheet;
class ElidedLabel;

namespace comms {
class LiveListPage;
}

// One announcement as the administrator sees it: tap to read it whole with its
// author, age and pictures; a delete control asks before removing it.
class AdminAnnouncementCard : public PressableFrame {
    Q_OBJECT
public:
    AdminAnnouncementCard(const FirestoreDoc &announcement, bool expanded, QWidget *parent = nullptr);

    // The author shown: postedBy, else authorName, else createdBy (what the
    // compose sheet writes), else "Admin".
    static QString authorOf(const FirestoreDoc &announcement);
    // The colour and icon of a category in lower case; others grey with a megaphone.
    static QColor categoryColor(const QString &category);
    static QIcon categoryIcon(const QString &category);

    const AnnouncementView &announcement() const { return view_; }
    QString author() const { return author_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QToolButton *deleteButton() const { return delete_; }
    // "By Ama  ·  5m ago" while expanded; empty otherwise.
    QString byline() const;
    QList<QWidget *> thumbnails() const;

signals:
    void toggled(bool expanded);
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showChevron();

    AnnouncementView view_;
    QString author_;
    bool expanded_ = false;
    QLabel *chevron_;
    ElidedLabel *collapsedBody_;
    QLabel *fullBody_;
    QLabel *readMore_;
    QLabel *byline_;
    QWidget *images_ = nullptr;
    QToolButton *delete_;
};

// The staff screen's "Announcements" tab: the school's announcements, pinned
// ones first, and the "Compose" button that opens the compose sheet.
class AnnouncementsTab : public QWidget {
    Q_OBJECT
public:
    AnnouncementsTab(CommunicationService &communication, const QString &schoolId, const QString &authorName,
                     const QString &authorUid, QWidget *parent = nullptr);
    ~AnnouncementsTab() override;

    QPushButton *composeButton() const { return compose_; }
    // Opens the compose sheet over the window.
    ComposeSheet *openCompose();
    QList<AdminAnnouncementCard *> cards() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild(const QList<FirestoreDoc> &announcements);
    void confirmDelete(const QString &announcementId);
    void placeCompose();

    CommunicationService &communication_;
    QString schoolId_;
    QString authorName_;
    QString authorUid_;
    comms::LiveListPage *page_;
    QPushButton *compose_;
    QSet<QString> expanded_;
    QPointer<BottomSheet> sheet_;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
