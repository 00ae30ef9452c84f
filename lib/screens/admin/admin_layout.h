#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QStackedWidget;

namespace lorvane {

class ResponsivePortalShell;
class SchoolSettingsService;
class SetupWizard;

// The school administrator's portal (also opened by the platform operator):
// five tabs in the kit's portal shell, all built when the portal opens and kept
// alive, and over their content the first-run set-up while the school's record
// does not say `setupComplete` and the administrator has not skipped it.
class AdminLayout : public QWidget {
    Q_OBJECT
public:
    enum Tab { Home = 0, Students = 1, Academics = 2, Finance = 3, Admin = 4 };

    explicit AdminLayout(QWidget *parent = nullptr);
    ~AdminLayout() override;

    // Home, Students, Academics, Finance, Admin.
    static QList<BottomNavTab> tabs();

    int currentIndex() const { return current_; }
    // Shows the tab, as a tap on it does.
    void setCurrentIndex(int index);
    ResponsivePortalShell *shell() const { return shell_; }
    QWidget *tabScreen(int index) const;
    // The set-up wizard while it is shown, else nullptr.
    SetupWizard *wizard() const;
    bool wizardDismissed() const { return wizardDismissed_; }

private:
    void followProfile();
    void followSchool(const std::optional<FirestoreDoc> &school);
    void dismissWizard();
    void showWizard(bool show);

    SchoolSettingsService &settings_;
    int current_ = Home;
    bool wizardDismissed_ = false;
    QString schoolId_;
    QWidget *content_;
    QStackedWidget *stack_;
    ResponsivePortalShell *shell_;
    QPointer<SetupWizard> wizard_;
    cloud::ListenerRegistration schoolListener_;
};

}  // namespace lorvane
