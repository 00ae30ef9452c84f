/*
 * Declares the screen on which a central admin writes a notice and sends it to the organisation's
 * campuses. The accessors expose the fields, choices and message texts, while refresh() and send()
 * drive the screen from the campus feed and two flags.
 */
#pragma once

#include "lib/models/org_model.h"

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lorvane {

class GroupService;
class LoadingRing;
class MessageBanner;

namespace central_admin {
class CampusFeed;
}

// One notice to every campus of the organisation at once: one document per
// campus in its `notifications`, written in a single batch.
class CentralAdminAnnouncementsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTitleLength = 120;
    static constexpr int kMaxMessageLength = 500;

    // `groups` is kept by reference and must outlive the screen.
    explicit CentralAdminAnnouncementsScreen(GroupService &groups, QWidget *parent = nullptr);

    QLineEdit *titleField() const { return title_; }
    QPlainTextEdit *messageField() const { return message_; }
    QPushButton *sendButton() const { return send_; }
    QString chosenType() const;
    QString chosenAudience() const;
    // Takes a stored value such as "payment", not the label; an unknown value changes nothing.
    void chooseType(const QString &type);
    void chooseAudience(const QString &audience);
    QString infoText() const;
    // Empty while hidden.
    QString sentText() const;
    QString errorText() const;

private:
    void refresh();
    void send();

    GroupService &groups_;
    central_admin::CampusFeed *feed_;
    MessageBanner *info_ = nullptr;
    MessageBanner *sent_ = nullptr;
    MessageBanner *error_ = nullptr;
    QButtonGroup *types_;
    QButtonGroup *audiences_;
    QLineEdit *title_;
    QPlainTextEdit *message_;
    QPushButton *send_;
    LoadingRing *spinner_;
    // True from the start of a broadcast until it succeeds or fails.
    bool sending_ = false;
    // Set by a successful broadcast and cleared when the next one starts.
    bool sentShown_ = false;
};

}  // namespace lorvane
