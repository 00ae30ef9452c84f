#include "lib/screens/admin/admin_layout.h"

#include "lib/screens/admin/admin_academics_screen.h"
#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/admin/finance/admin_finance_screen.h"
#include "lib/screens/admin/setup_wizard.h"
#include "lib/screens/admin/staff/admin_staff_screen.h"
#include "lib/screens/admin/students/admin_students_screen.h"
#include "lib/screens/admin/students/bulk_import_sheet.h"
#include "lib/providers/provider_container.h"
#include "records/school_records.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>

namespace lorvane {

AdminLayout::AdminLayout(QWidget *parent)
    : QWidget(parent), settings_(ProviderContainer::current().schoolSettings())
{
    setObjectName(QStringLiteral("AdminLayout"));

    // The wizard covers the content area only: it shares the content's one grid
    // cell and lies above the tabs, so the shell's navigation stays usable.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("adminContent"));
    auto *grid = new QGridLayout(content_);
    grid->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(content_);
    grid->addWidget(stack_, 0, 0);

    // Every tab is built now and kept, so each keeps its state and live queries
    // while another is shown.
    stack_->addWidget(new AdminDashboardScreen([this](int index) { setCurrentIndex(index); }));
    auto *students = new AdminStudentsScreen(ProviderContainer::current().students());
    connect(students, &AdminStudentsScreen::importRequested, students,
            [students](const QString &schoolId) { BulkImportSheet::open(students, schoolId); });
    stack_->addWidget(students);
    stack_->addWidget(new AdminAcademicsScreen(ProviderContainer::current().academics(),
                                               ProviderContainer::current().students(),
                                               ProviderContainer::current().people(), settings_));
    stack_->addWidget(new AdminFinanceScreen);
    stack_->addWidget(new AdminStaffScreen(AdminStaffScreen::Staff));
    stack_->setCurrentIndex(current_);

    shell_ = new ResponsivePortalShell(content_, tabs(), current_, [this](int index) { setCurrentIndex(index); });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shell_);

    shell::onProfileChanged(this, [this] { followProfile(); });
    followProfile();
}

AdminLayout::~AdminLayout() = default;

QList<BottomNavTab> AdminLayout::tabs()
{
    return {
        {ShellIcons::home(), ShellIcons::home(), QStringLiteral("Home")},
        {ShellIcons::groups(), ShellIcons::groups(), QStringLiteral("Students")},
        {ShellIcons::school(), ShellIcons::school(), QStringLiteral("Academics")},
        {ShellIcons::payments(), ShellIcons::payments(), QStringLiteral("Finance")},
        {ShellIcons::adminPanel(), ShellIcons::adminPanel(), QStringLiteral("Admin")},
    };
}

void AdminLayout::setCurrentIndex(int index)
{
    if (index < 0 || index >= stack_->count())
        return;
    current_ = index;
    stack_->setCurrentIndex(index);
    shell_->setCurrentIndex(index);
}

SetupWizard *AdminLayout::wizard() const
{
    return wizard_;
}

QWidget *AdminLayout::tabScreen(int index) const
{
    return stack_->widget(index);
}

void AdminLayout::followProfile()
{
    const auto profile = shell::currentProfile();
    const QString schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
    if (schoolId == schoolId_ && (schoolListener_.isActive() || schoolId.isEmpty() || wizardDismissed_))
        return;
    schoolId_ = schoolId;
    schoolListener_.reset();
    showWizard(false);
    if (schoolId_.isEmpty() || wizardDismissed_)
        return;
    schoolListener_ = settings_.school(
        schoolId_, this, [this](const std::optional<FirestoreDoc> &school) { followSchool(school); },
        // A record that cannot be read offers no set-up; the tabs stay usable.
        [this](const Error &) { showWizard(false); });
}

void AdminLayout::followSchool(const std::optional<FirestoreDoc> &school)
{
    // Only a stored boolean true completes the set-up.
    const bool show = school.has_value() && !school->boolOr(records::field::setupComplete);
    const bool opening = show && !wizard_;
    showWizard(show);
    if (opening && wizard_)
        wizard_->startFrom(*school);
}

void AdminLayout::showWizard(bool show)
{
    if (show == bool(wizard_))
        return;
    if (!show) {
        // Later: the call may come from inside the wizard (its close button or
        // its own timer).
        wizard_->hide();
        wizard_->deleteLater();
        wizard_.clear();
        return;
    }
    wizard_ = new SetupWizard(settings_, schoolId_, [this] { dismissWizard(); }, content_);
    static_cast<QGridLayout *>(content_->layout())->addWidget(wizard_, 0, 0);
    wizard_->raise();
    wizard_->show();
    // Its first control takes the focus: a screen reader announces the
    // set-up (the group the focus enters) and the user starts there.
    QTimer::singleShot(0, wizard_.data(), [wizard = wizard_] { focusFirstControl(wizard.data()); });
}

void AdminLayout::dismissWizard()
{
    wizardDismissed_ = true;
    schoolListener_.reset();
    showWizard(false);
}

}  // namespace lorvane
