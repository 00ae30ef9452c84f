#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class MessageBanner;
class TopBar;

namespace superadmin {

// Registers a school: its document only, no account.
class RegisterSchoolSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = 200;
    explicit RegisterSchoolSheet(QWidget *parent = nullptr);

    QLineEdit *field(const QString &label) const;
    QComboBox *typeBox() const { return type_; }
    QComboBox *regionBox() const { return region_; }
    QPushButton *submitButton() const { return submit_; }
    QString errorText() const;

signals:
    void registered();

private:
    void submit();

    MessageBanner *error_;
    QComboBox *type_;
    QComboBox *region_;
    QPushButton *submit_;
};

}  // namespace superadmin

// Every school of the platform, searched and filtered, with suspension,
// registration and a way to each school's page.
class SuperAdminSchoolsScreen : public QWidget {
    Q_OBJECT
public:
    // `pushed`: shown as a page over the console, with a back arrow.
    explicit SuperAdminSchoolsScreen(bool pushed = false, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return search_; }
    void setFilter(const QString &filter);
    QString filter() const { return filter_; }
    QString countText() const;
    // The schools listed now, in order.
    QList<FirestoreDoc> shownSchools() const { return shown_; }
    // Whether the list is drawn as a table (wide) rather than as cards.
    bool showsTable() const { return table_; }
    QPushButton *newSchoolButton() const { return newSchool_; }
    // The suspend/activate button of the listed school, if shown.
    QPushButton *toggleButton(const QString &schoolId) const;
    void openDetail(const FirestoreDoc &school);
    void showRegisterSheet();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void confirmToggle(const FirestoreDoc &school);
    QWidget *tableRow(const FirestoreDoc &school, QWidget *parent);
    QWidget *card(const FirestoreDoc &school, QWidget *parent);

    TopBar *top_;
    QLineEdit *search_;
    QString filter_ = QStringLiteral("all");
    QList<QPushButton *> chips_;
    QLabel *count_;
    QVBoxLayout *list_;
    QPushButton *newSchool_;
    QList<FirestoreDoc> schools_;
    QList<FirestoreDoc> shown_;
    bool loaded_ = false;
    bool table_ = true;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
