#include "lib/screens/admin/students/student_detail_sheet.h"

#include "lib/screens/admin/students/student_parents_tab.h"
#include "lib/screens/admin/students/student_profile_tab.h"
#include "lib/screens/shared/students_kit.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/names.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "records/school_records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

StudentDetailSheet::StudentDetailSheet(const QString &schoolId, const std::optional<FirestoreDoc> &student,
                                       QWidget *parent)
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
        title = first.isEmpty() && last.isEmpty() ? QStringLiteral("Student") : fmtName(first, last);
    }
    auto *head = new QHBoxLayout;
    head->setContentsMargins(20, 4, 12, 8);
    title_ = students_kit::plainLabel(title, AppText::headlineMd().withRole(ThemeRole::OnSurface), this);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    head->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setToolTip(QStringLiteral("Close"));
    close_->setAccessibleName(QStringLiteral("Close"));
    close_->setAutoRaise(true);
    close_->setFixedSize(40, 40);
    close_->setIconSize(QSize(22, 22));
    AppTheme::follow(close_, [this] {
        close_->setIcon(QIcon(tintedPixmap(ShellIcons::close(), 22, AppTheme::color(ThemeRole::OnSurfaceVariant),
                                           devicePixelRatioF())));
    });
    connect(close_, &QToolButton::clicked, this, &StudentDetailSheet::closeRequested);
    head->addWidget(close_);
    column->addLayout(head);

    profile_ = new StudentProfileTab(schoolId, student, this);
    connect(profile_, &StudentProfileTab::studentAdded, this, &StudentDetailSheet::closeRequested);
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
    AppTheme::follow(tabs_, [this] {
        const Theme &t = AppTheme::current();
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
    pages_->addWidget(profile_);
    parents_ = new StudentParentsTab(schoolId, *student, pages_);
    pages_->addWidget(parents_);
    column->addWidget(pages_, 1);
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
}

QString StudentDetailSheet::title() const { return title_->text(); }

}  // namespace lorvane
