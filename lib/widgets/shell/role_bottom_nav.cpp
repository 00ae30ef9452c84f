/*
 * Draws the bottom bar and hands each tap to the callback it was given, without changing its own
 * selection. The owner answers with setCurrentIndex, which runs through the entries made by the
 * constructor; their order in entries_ is the tab order, so an index means the same in both.
 */
#include "lib/widgets/shell/role_bottom_nav.h"

#include "lib/theme/app_colors.h"
#include "lib/widgets/shell/sidebar_parts.h"

#include <QHBoxLayout>
#include <QPainter>

namespace lorvane {

using shell_detail::NavEntry;

namespace {
constexpr int kBarHeight = 72;
}

RoleBottomNav::RoleBottomNav(QList<BottomNavTab> tabs, int currentIndex, std::function<void(int)> onTab,
                             QWidget *parent)
    : QWidget(parent), current_(currentIndex)
{
    setAccessibleName(QStringLiteral("Navigation"));
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 0);
    layout->setSpacing(0);

    NavEntry::Look look;
    look.shape = NavEntry::Shape::Column;
    look.iconSize = 22;
    look.labelStyle = AppText::labelSm(AppColors::white()).withSize(11);
    look.selectedLabelStyle = look.labelStyle;
    look.selectedColor = AppColors::white();
    look.unselectedColor = AppColors::withOpacity(AppColors::white(), 0.70);
    // The layout's top margin of 1 keeps a row free for the line that paintEvent draws: 1 + 71
    // fills the 72 of the bar.
    look.height = kBarHeight - 1;

    // Equal space around every entry: half a share at the ends, a whole one between.
    layout->addStretch(1);
    for (int i = 0; i < tabs.size(); ++i) {
        auto *entry = new NavEntry(tabs[i].icon, tabs[i].activeIcon, tabs[i].label, look, this);
        entry->setSelected(i == current_);
        connect(entry, &QAbstractButton::clicked, this, [onTab, i] {
            if (onTab)
                onTab(i);
        });
        layout->addWidget(entry);
        // Three tabs give stretches of 1, 2, 2 and 1.
        layout->addStretch(i + 1 < tabs.size() ? 2 : 1);
        entries_.append(entry);
    }
}

// An index outside the tabs leaves no entry selected.
void RoleBottomNav::setCurrentIndex(int index)
{
    current_ = index;
    for (int i = 0; i < entries_.size(); ++i)
        entries_[i]->setSelected(i == index);
}

QList<QAbstractButton *> RoleBottomNav::entries() const
{
    QList<QAbstractButton *> list;
    for (auto *entry : entries_)
        list.append(entry);
    return list;
}

QSize RoleBottomNav::sizeHint() const
{
    return {360, kBarHeight};
}

void RoleBottomNav::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::navy());
    // Drawn after the navy fill, which would otherwise cover it.
    p.fillRect(QRect(0, 0, width(), 1), AppColors::withOpacity(AppColors::white(), 0.10));
}

}  // namespace lorvane
