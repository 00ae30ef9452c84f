#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

// Every school's accounts, school by school: the first administrator, the
// teachers, accountants and parents, with password resets, role changes, each
// user's page and the school's account sheet.
class SuperAdminUsersScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowsPerSection = 20;
    // `pushed`: shown as a page over the console, with a back arrow.
    explicit SuperAdminUsersScreen(bool pushed = false, QWidget *parent = nullptr);
    ~SuperAdminUsersScreen() override;

    QLineEdit *searchField() const { return search_; }
    QComboBox *statusBox() const { return status_; }
    QComboBox *sortBox() const { return sort_; }
    QToolButton *directionButton() const { return direction_; }
    QString countText() const;
    QList<FirestoreDoc> shownSchools() const { return shown_; }
    void toggleSchool(const QString &schoolId);
    void resetFilters();
    void openUser(const FirestoreDoc &user, const FirestoreDoc &school);
    void openEditSheet(const FirestoreDoc &school);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeControls(int columns);
    void rebuild();
    QWidget *schoolCard(const FirestoreDoc &school, QWidget *parent);
    QWidget *userRow(const FirestoreDoc &user, const FirestoreDoc &school, const QColor &colour, QWidget *parent);

    QLineEdit *search_;
    QComboBox *status_;
    QComboBox *sort_;
    QToolButton *direction_;
    QLabel *count_;
    QGridLayout *controls_;
    QList<std::pair<QLabel *, QWidget *>> cells_;
    int columns_ = 3;
    QVBoxLayout *list_;
    bool ascending_ = true;
    bool loaded_ = false;
    QList<FirestoreDoc> schools_;
    QList<FirestoreDoc> users_;
    QList<FirestoreDoc> shown_;
    // school id -> role -> users, in the order of the users list
    QHash<QString, QHash<QString, QList<FirestoreDoc>>> grouped_;
    QSet<QString> expanded_;
    QHash<QString, std::optional<qint64>> studentCounts_;  // none while pending
    cloud::ListenerRegistration schoolsListener_;
    cloud::ListenerRegistration usersListener_;
};

}  // namespace lorvane
