/*
 * Builds the whole student sheet in its constructor: a header with title and close button, then
 * either the profile form alone or a tab bar over a stack of two pages. The optional record
 * decides which, and the tab bar's index drives the stack. The close button and the profile form's
 * studentAdded signal both end in closeRequested; the code here neither hides nor deletes the
 * sheet, so whoever opened it acts on that signal.
 */
#include "lib/screens/admin/students/student_detail_sheet.h"

#include "lib/screens/admin/students/student_parents_tab.h"
#include "lib/screens/admin/students/student_profile_tab.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/names.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "records/school_records.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

StudentDetailSheet::StudentDetailSheet(StudentsService &students, const QString &schoolId,
                                       const std::optional<FirestoreDoc> &student, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StudentDetailSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QString title = QStringLiteral("Add New Student");
    if (student) {
        const QString first = student->strOr(f::firstName);
        const QString last = student->strOr(f::lastName);
        // The plain word stands in when both names are empty; with one of them present, fmtName
        // gets the pair.
        title = first.isEmpty() && last.isEmpty() ? QStringLiteral("Student") : fmtName(first, last);
    }
    auto *head = new QHBoxLayout;
    head->setContentsMargins(20, 4, 12, 8);
    title_ = people_kit::plainLabel(title, AppText::headlineMd().withRole(ThemeRole::OnSurface), this);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    // The sheet's name for screen readers.
    setProperty(BottomSheet::kTitle, title);
    head->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setToolTip(QStringLiteral("Close"));
    close_->setAccessibleName(QStringLiteral("Close"));
    close_->setAutoRaise(true);
    close_->setFixedSize(40, 40);
    close_->setIconSize(QSize(22, 22));
    // The tint is baked into the pixmap, so the icon has to be made again whenever the theme's
    // colour changes.
    AppTheme::follow(close_, [this] {
        close_->setIcon(QIcon(tintedPixmap(ShellIcons::close(), 22, AppTheme::color(ThemeRole::OnSurfaceVariant),
                                           devicePixelRatioF())));
    });
    connect(close_, &QToolButton::clicked, this, &StudentDetailSheet::closeRequested);
    head->addWidget(close_);
    column->addLayout(head);

    profile_ = new StudentProfileTab(students, schoolId, student, this);
    connect(profile_, &StudentProfileTab::studentAdded, this, &StudentDetailSheet::closeRequested);
    // Without a record the form fills the sheet and construction ends here, so tabs_, pages_ and
    // parents_ stay null and the ctrl+Tab shortcuts are not set up. Callers of tabBar() and
    // parentsTab() must allow for null.
    if (!student) {
        column->addWidget(profile_, 1);
        return;
    }

    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("studentTabs"));
    tabs_->setAccessibleName(QStringLiteral("Student sections"));
    tabs_->addTab(QStringLiteral("Profile"));
    tabs_->addTab(QStringLiteral("Parents"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // A stop of the Tab key, where the arrows choose a section; from anywhere
    // in the sheet, ctrl+Tab and ctrl+PageDown go to the next section and
    // ctrl+shift+Tab and ctrl+PageUp to the one before, as tabbed pages do.
    tabs_->setFocusPolicy(Qt::StrongFocus);
    // Wraps round at both ends. Adding count keeps the left side of % from going negative: with
    // two tabs, stepping back from 0 gives (0 - 1 + 2) % 2 = 1, and forward from 1 gives (1 + 1 +
    // 2) % 2 = 0.
    const auto step = [this](int by) {
        const int count = tabs_->count();
        tabs_->setCurrentIndex((tabs_->currentIndex() + by + count) % count);
    };
    // Shift+Tab can reach Qt as Key_Backtab or as Key_Tab with shift, so both forms are bound to
    // the step back.
    for (const auto &[keys, by] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                                   std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto *shortcut = new QShortcut(keys, this);
        // Limits the keys to when the focus is in this sheet or a child of it; the default context
        // would react in the whole window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The lambda outlives the loop and this constructor, so it holds its own copies of step
        // and by.
        connect(shortcut, &QShortcut::activated, this, [step, by = by] { step(by); });
    }
    AppTheme::follow(tabs_, [this] {
        const Theme &t = AppTheme::current();
        // The unselected tab has a transparent border of the same 2px, so the text does not move
        // when a tab is selected.
        tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 10px 18px;"
                                            " border: none; border-bottom: 2px solid transparent; font-size: 14px;"
                                            " font-weight: 600; }"
                                            "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                                 .arg(t.color(ThemeRole::OnSurfaceVariant).name(), t.color(ThemeRole::Primary).name()));
    });
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(12, 0, 12, 0);
    tabRow->addWidget(tabs_);
    tabRow->addStretch(1);
    column->addLayout(tabRow);
    auto *rule = new QFrame(this);
    rule->setFixedHeight(1);
    AppTheme::follow(rule, [rule] {
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(AppTheme::color(ThemeRole::OutlineVariant).name()));
    });
    column->addWidget(rule);

    pages_ = new QStackedWidget(this);
    // Pages go in the order of the tabs, Profile 0 and Parents 1, because the tab index is used
    // directly as the page index. Adding the form also moves its ownership from the sheet to the
    // stack.
    pages_->addWidget(profile_);
    parents_ = new StudentParentsTab(students, schoolId, *student, pages_);
    pages_->addWidget(parents_);
    column->addWidget(pages_, 1);
    // Tab bar and stack both start at index 0, so they agree before the first change is signalled.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    // The sections come right after the close button, before a section's
    // fields; the sections' scrolling areas are no stops of their own (they
    // scroll to the field that takes the focus).
    setTabOrder(close_, tabs_);
    // Finds the scroll areas that exist at this moment, at any depth, so it has to come after both
    // pages are in the stack.
    for (QScrollArea *scroll : pages_->findChildren<QScrollArea *>())
        scroll->setFocusPolicy(Qt::NoFocus);
}

QString StudentDetailSheet::title() const { return title_->text(); }

}  // namespace lorvane
