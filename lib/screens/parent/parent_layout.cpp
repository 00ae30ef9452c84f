/*
 * Shows one of four faces of the parent's portal, picked by rebuild from what the family source
 * reports: progress, no children, access ended or the tabs. Each change signal runs rebuild, which
 * builds a page if a different one is needed and hands it to showPage, the single place that swaps
 * pages and records the face. The stack and shell pointers are set only while the tabs show, so
 * they are checked for null before use. The selected index is kept outside the pages and outlasts
 * them.
 */
#include "lib/screens/parent/parent_layout.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/parent/parent_attendance_screen.h"
#include "lib/screens/parent/parent_grades_screen.h"
#include "lib/screens/parent/parent_home_screen.h"
#include "lib/screens/parent/parent_timetable_screen.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/shared/family/family_kit.h"
#include "lib/screens/shared/family/family_subject.h"
#include "lib/services/parent_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/responsive_portal_shell.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane {

using namespace family;

namespace {

// The full page shown instead of the portal: an icon in a tinted round badge,
// a title, a message and one card per listed child.
QWidget *blockedScreen(const QIcon &icon, const QString &title, const QString &message,
                       const QList<LinkedChild> &children)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("blockedPage"));
    // Lets the holder grow to the viewport's height; without it the stretches below would have no
    // spare room to share out.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *outer = new QVBoxLayout(holder);
    outer->setContentsMargins(24, 48, 24, 48);
    auto *page = new QWidget(holder);
    page->setMaximumWidth(520);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(12);
    auto *badge = new QWidget(page);
    badge->setObjectName(QStringLiteral("blockedBadge"));
    badge->setFixedSize(88, 88);
    // The colour is read inside the callback, so each run takes the current theme's. HexArgb keeps
    // the 10% opacity, which a plain #rrggbb name would drop, and the 44px radius is half of 88,
    // which makes the square a circle.
    AppTheme::follow(badge, [badge] {
        badge->setStyleSheet(QStringLiteral("#blockedBadge { background: %1; border-radius: 44px; }")
                                 .arg(AppColors::withOpacity(AppTheme::color(ThemeRole::Primary), 0.10)
                                          .name(QColor::HexArgb)));
    });
    auto *badgeRow = new QVBoxLayout(badge);
    badgeRow->addWidget(screen_kit::iconLabel(icon, 44, [] { return AppTheme::color(ThemeRole::Primary); }, badge), 0,
                        Qt::AlignCenter);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto *heading = text(title, AppText::headlineLg().withRole(ThemeRole::Primary), page, true);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto *explain = text(message, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), page, true);
    explain->setAlignment(Qt::AlignCenter);
    column->addWidget(explain);
    for (const LinkedChild &child : children) {
        QFrame *frame = card(page, 16, 4);
        frame->setObjectName(QStringLiteral("leftChildCard"));
        frame->layout()->addWidget(text(fmtName(child.firstName(), child.lastName(), child.otherNames()),
                                        AppText::bodyMd().withWeight(700), frame, true));
        frame->layout()->addWidget(text(ParentLayout::leftSchoolLine(child),
                                        AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), frame, true));
        column->addWidget(frame);
    }
    // Spare height is split 1 to 2, so the page sits above the middle: of 300 spare pixels, 100 go
    // above it and 200 below.
    outer->addStretch(1);
    outer->addWidget(page, 0, Qt::AlignHCenter);
    outer->addStretch(2);
    scroll->setWidget(holder);
    // Must follow setWidget, which turns the holder's background filling on.
    holder->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

}  // namespace

QString ParentLayout::leftSchoolLine(const LinkedChild &child)
{
    QString line = child.firstName() + QLatin1Char(' ') + deactivationLabel(child.deactivationReason());
    // The date is added only when the leaving time is known. It is taken in local time, so 23:30
    // UTC on 4 March counts as 5 March for a parent at UTC+1.
    if (const std::optional<QDateTime> at = child.deactivatedAt())
        line += QStringLiteral(" (since ") + formats::slashDate(at->toLocalTime()) + QLatin1Char(')');
    return line;
}

ParentLayout::ParentLayout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ParentLayout"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    source_ = new FamilySubjectSource(FamilyRole::Parent, this);
    connect(source_, &FamilySubjectSource::changed, this, &ParentLayout::rebuild);
    // Run once by hand so that a page exists before the source's first change signal.
    rebuild();
}

QWidget *ParentLayout::currentScreen() const
{
    return stack_ && face_ == Face::Portal ? stack_->currentWidget() : nullptr;
}

// An index outside 0 to 3, the four screens of the stack, is ignored. While another face shows,
// the choice is only remembered, and rebuild applies it when it next builds the portal.
void ParentLayout::selectTab(int index)
{
    if (index < 0 || index > 3)
        return;
    selected_ = index;
    if (shell_ && stack_) {
        shell_->setCurrentIndex(index);
        stack_->setCurrentIndex(index);
    }
}

QStringList ParentLayout::blockedTexts() const
{
    QStringList texts;
    if (face_ != Face::NoChildren && face_ != Face::AccessEnded)
        return texts;
    // Labels without text are skipped, such as the badge's, which holds just an icon.
    for (const QLabel *label : page_->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

void ParentLayout::showPage(QWidget *page, Face face)
{
    if (page_) {
        layout_->removeWidget(page_);
        page_->hide();
        // Deleted later, not at once, because the swap may run inside a signal or event that the
        // old page is still handling.
        page_->deleteLater();
    }
    // Both point into the old page, so they are cleared before the new one goes in; rebuild sets
    // them again after this call when the new page is the portal.
    shell_ = nullptr;
    stack_ = nullptr;
    face_ = face;
    page_ = page;
    layout_->addWidget(page);
    // The portal comes once the children are read, after this page opened
    // with nothing in it to take the focus (or in place of a face that held it).
    focusFirstControlIfLost(page);
}

// The order of the checks matters: the list of children is read only once it is known to exist,
// and an empty list is told apart from children whose access has ended.
void ParentLayout::rebuild()
{
    const FamilySubject &subject = source_->subject();
    if (subject.phase == FamilySubject::Phase::Waiting || !source_->linked()) {
        // The face starts as Loading before any page exists, so the page is tested too. Once the
        // progress page is up, further waiting signals leave it alone.
        if (face_ != Face::Loading || !page_)
            showPage(loading(), Face::Loading);
        return;
    }
    const QList<LinkedChild> &linked = *source_->linked();
    if (linked.isEmpty()) {
        showPage(blockedScreen(family_icons::family(), QStringLiteral("No children registered"),
                               QStringLiteral("We couldn't find any students linked to your parent account yet. "
                                              "Ask your school administrator to link your account to your child's "
                                              "profile."),
                               {}),
                 Face::NoChildren);
        return;
    }
    if (subject.phase == FamilySubject::Phase::NoChild) {
        // Children are linked but none can be shown, so the page lists every linked child with the
        // reason for leaving.
        showPage(blockedScreen(family_icons::lockClock(), QStringLiteral("Portal access has ended"),
                               QStringLiteral("Your read-only access window for the following children has expired:"),
                               linked),
                 Face::AccessEnded);
        return;
    }
    // Keeps the tabs and their screens when the source changes again, for example on a switch of
    // child. Rebuilding here would throw away what each screen holds.
    if (face_ == Face::Portal)
        return;
    // The order of adding gives the indexes used by selectTab: home 0, attendance 1, grades 2,
    // timetable 3.
    auto *stack = new QStackedWidget;
    stack->addWidget(new ParentHomeScreen);
    stack->addWidget(new ParentAttendanceScreen);
    stack->addWidget(new ParentGradesScreen);
    stack->addWidget(new ParentTimetableScreen);
    // Brings back the earlier tab: a parent on grades (2) when the portal gave way to another face
    // returns to grades.
    stack->setCurrentIndex(selected_);
    QPointer<ParentLayout> self(this);
    auto *shell = new ResponsivePortalShell(stack, familyTabs(), selected_, [self](int index) {
        if (self)
            self->selectTab(index);
    }, this);
    showPage(shell, Face::Portal);
    // Set after showPage, which clears both pointers.
    shell_ = shell;
    stack_ = stack;
}

}  // namespace lorvane
