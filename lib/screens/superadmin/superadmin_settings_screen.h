#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lorvane {

class MessageBanner;
class ToggleSwitch;

// The operator's own account: how well it is secured, a password change, two
// notification switches, who is signed in, and signing out.
class SuperAdminSettingsScreen : public QWidget {
    Q_OBJECT
public:
    // `pushed`: opened as a page of its own, whose back arrow closes it.
    explicit SuperAdminSettingsScreen(bool pushed = false, QWidget *parent = nullptr);

    // 40, or 60 with a verified e-mail; 20 more each for a linked Google account and a linked phone.
    static int securityScore(bool emailVerified, bool google, bool phone);
    int score() const { return score_; }
    QLineEdit *currentField() const { return current_; }
    QLineEdit *newField() const { return next_; }
    QLineEdit *confirmField() const { return confirm_; }
    QPushButton *updateButton() const { return update_; }
    QPushButton *signOutButton() const { return signOut_; }
    // The message of the last attempt, empty for none.
    QString message() const;
    bool messageIsSuccess() const { return success_; }
    bool twoColumns() const { return twoColumns_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void changePassword();
    void showMessage(const QString &text, bool success);
    void arrange();
    void refreshScore();

    QWidget *security_;
    QWidget *password_;
    QWidget *notifications_;
    QWidget *account_;
    QWidget *footer_;
    QWidget *body_;
    QLabel *scoreLabel_;
    QProgressBar *scoreBar_;
    QList<QLabel *> checks_;
    MessageBanner *message_;
    MessageBanner *okMessage_;
    QLineEdit *current_;
    QLineEdit *next_;
    QLineEdit *confirm_;
    QPushButton *update_;
    QPushButton *signOut_;
    int score_ = 40;
    bool success_ = false;
    bool updating_ = false;
    bool twoColumns_ = false;
    bool arranged_ = false;
};

}  // namespace lorvane
