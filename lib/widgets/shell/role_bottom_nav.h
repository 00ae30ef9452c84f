#pragma once

#include "lib/widgets/shell/bottom_nav_tab.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

namespace lorvane {

namespace shell_detail {
class NavEntry;
}

// The navy bottom navigation bar of a portal below 900 logical pixels: one
// entry per tab, the current one white on an orange pill.
class RoleBottomNav : public QWidget {
    Q_OBJECT
public:
    RoleBottomNav(QList<BottomNavTab> tabs, int currentIndex, std::function<void(int)> onTab,
                  QWidget *parent = nullptr);

    void setCurrentIndex(int index);
    int currentIndex() const { return current_; }
    // The entries in tab order (tests, accessibility).
    QList<QAbstractButton *> entries() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<shell_detail::NavEntry *> entries_;
    int current_;
};

}  // namespace lorvane
