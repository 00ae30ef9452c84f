#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/superadmin/superadmin_users_model.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace lorvane {

class SuperAdminUsersView;

// Every school's accounts, school by school: the first administrator, the
// teachers, accountants and parents, with password resets, role changes, each
// user's page and the school's account sheet. The search also finds every
// account by name or e-mail, of any role and school or none.
class SuperAdminUsersScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowsPerSection = SuperAdminUsersModel::kRowsPerSection;
    // `pushed`: shown as a page over the console, with a back arrow.
    explicit SuperAdminUsersScreen(bool pushed = false, QWidget *parent = nullptr);
    ~SuperAdminUsersScreen() override;

    QLineEdit *searchField() const { return search_; }
    QComboBox *statusBox() const { return status_; }
    QComboBox *sortBox() const { return sort_; }
    QToolButton *directionButton() const { return direction_; }
    QString countText() const;
    QList<FirestoreDoc> shownSchools() const { return model_->shownSchools(); }
    SuperAdminUsersModel *usersModel() const { return model_; }
    SuperAdminUsersView *schoolList() const { return list_; }
    void toggleSchool(const QString &schoolId);
    void resetFilters();
    void openUser(const FirestoreDoc &user, const FirestoreDoc &school);
    void openEditSheet(const FirestoreDoc &school);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeControls(int columns);
    void applyFilter();
    void showState();
    void runAction(int row, SuperAdminUsersModel::Action action);
    // Student counts are asked for the schools on screen only, once each.
    void fetchVisibleCounts();

    QLineEdit *search_;
    QComboBox *status_;
    QComboBox *sort_;
    QToolButton *direction_;
    QLabel *count_;
    QGridLayout *controls_;
    QList<std::pair<QLabel *, QWidget *>> cells_;
    int columns_ = 3;
    bool ascending_ = true;
    SuperAdminUsersModel *model_;
    SuperAdminUsersView *list_;
    QWidget *waiting_;
    QWidget *empty_;
    QTimer *countFetch_;
    cloud::ListenerRegistration schoolsListener_;
    cloud::ListenerRegistration usersListener_;
};

}  // namespace lorvane
