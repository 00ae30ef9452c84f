#pragma once

#include "lib/utils/document_export/document_export.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class SchoolSettingsService;

// The accounts the school made for parents, students and staff whose owners
// have not chosen a password yet, each with its set-password link to copy or
// to print in a letter, for a school whose mails do not reach them. Only the
// school's administrator is given a link, and each one given is on the audit
// log; a new link replaces the account's earlier ones.
class AccountLettersPage : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Empty, List, Failed };
    struct Account {
        QString uid;
        QString name;
        QString email;
        QString role;
    };

    AccountLettersPage(SchoolSettingsService &settings, const QString &schoolId, QWidget *parent = nullptr);
    ~AccountLettersPage() override;

    State state() const { return state_; }
    const QList<Account> &accounts() const { return accounts_; }
    // Whether the server says that mail only waits in its queue.
    bool mailQueuedOnly() const { return queuedOnly_; }
    QString failureText() const;

    // The role as the page and the letter name it.
    static QString roleName(const QString &role);

    void copyLink(const QString &uid);
    void printLetter(const QString &uid);

signals:
    // A link was put on the clipboard.
    void linkCopied(const QString &uid);

protected:
    // Shown again (back from a letter, or from another page), the list is read
    // anew: an owner may have chosen a password meanwhile, or an account been made.
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void show(State state);
    void fillList();
    const Account *find(const QString &uid) const;
    void setRowBusy(const QString &uid, bool busy);

    SchoolSettingsService &settings_;
    QString schoolId_;
    State state_ = State::Loading;
    QList<Account> accounts_;
    bool queuedOnly_ = false;
    bool shownBefore_ = false;
    quint64 generation_ = 0;
    QWidget *bar_;
    QStackedWidget *pages_;
    QLabel *queuedNote_;
    QLabel *failure_;
    QVBoxLayout *rows_;
    QList<QPushButton *> buttons_;
    SchoolLetterhead letterhead_;
    cloud::ListenerRegistration schoolListener_;
};

}  // namespace lorvane
