#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace lorvane {

class BusyButton;
class PeopleService;
namespace people_kit {
class Banner;
}

// The User Access tab: every staff profile with its sign-in state, a grant
// panel that gives a profile an e-mail and password account, and the way to
// the user privileges screen.
class UserAccessTab : public QWidget {
    Q_OBJECT
public:
    UserAccessTab(PeopleService &people, const QString &schoolId, QWidget *parent = nullptr);

    const std::optional<QList<FirestoreDoc>> &profiles() const { return profiles_; }
    // The profile whose grant panel is open.
    const std::optional<FirestoreDoc> &granting() const { return granting_; }
    bool isBusy() const { return busy_; }
    QString errorText() const { return error_; }
    QWidget *grantPanel() const { return panel_; }
    QLineEdit *emailInput() const { return email_; }
    QLineEdit *passwordInput() const { return password_; }
    QPushButton *grantButton() const;
    QPushButton *cancelButton() const { return cancel_; }

    void openGrant(const FirestoreDoc &profile);
    void closeGrant();
    void handleGrant();

signals:
    void managePrivilegesRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void tellWhereTheMailWaits(const QString &name, const QString &email);
    void rebuild();
    void refreshPanel();
    // Shows `text` and says it at `field`, else at the panel's button.
    void setError(const QString &text, QWidget *field = nullptr);
    void fitCard();

    PeopleService &people_;
    QString schoolId_;
    cloud::ListenerRegistration listener_;
    std::optional<QList<FirestoreDoc>> profiles_;
    std::optional<FirestoreDoc> granting_;
    bool busy_ = false;
    QString error_;
    // Why the staff member's role can have no account; empty when it can.
    QString refusal_;
    QPointer<QWidget> opener_;
    QScrollArea *scroll_;
    QWidget *panel_;
    QWidget *card_;
    QLabel *panelTitle_;
    QLabel *panelText_;
    people_kit::Banner *banner_;
    QLineEdit *email_;
    QLineEdit *password_;
    QPushButton *cancel_;
    BusyButton *grant_;
};

}  // namespace lorvane
