#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QTabBar;
class QVBoxLayout;

namespace lorvane {

class TopBar;

// "Staff & HR": the administrator's screen for everything about staff, seven
// tabs under its top bar. Only the page of the chosen tab exists: it is made
// when its tab is chosen and released when another is.
class AdminStaffScreen : public QWidget {
    Q_OBJECT
public:
    enum Tab { Staff = 0, Assignments, UserAccess, Leave, Announcements, Audit, Sessions, TabCount };

    // What a tab page is made with.
    struct TabContext {
        QString schoolId;
        QString authorName;  // the profile's displayName, "Admin" without one
        QString authorUid;   // the profile's uid, empty without a profile
    };
    using TabFactory = std::function<QWidget *(const TabContext &)>;
    // The pages of the Leave, Announcements, Audit and Sessions tabs come from
    // elsewhere.
    static void setTabFactory(Tab tab, TabFactory factory);
    // Builds the user privileges screen (given the school id) that the User
    // Access tab opens as a full page.
    static void setUserPrivilegesScreenFactory(std::function<QWidget *(const QString &schoolId)> factory);

    // `pushed`: opened as a page over the portal (with a back arrow), not as its tab.
    explicit AdminStaffScreen(int initialTab = Staff, bool pushed = false, QWidget *parent = nullptr);

    QTabBar *tabBar() const { return tabs_; }
    QWidget *currentPage() const { return page_; }
    TopBar *topBar() const { return topBar_; }

private:
    void follow();
    void showTab(int index);
    void openUserPrivileges();
    QWidget *makePage(int index);

    QTabBar *tabs_;
    TopBar *topBar_ = nullptr;
    QWidget *body_;
    QVBoxLayout *bodyLayout_;
    QPointer<QWidget> page_;
    TabContext context_;
    bool followed_ = false;
};

}  // namespace lorvane
