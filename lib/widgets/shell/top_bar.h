#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QTabBar;
class QToolButton;

namespace lorvane {

class AvatarMenu;
class ElidedLabel;

// The deep-blue header of the portals' screens: a title, an optional subtitle,
// an optional back arrow, the notifications bell (inert without an action),
// the user's avatar menu and, for tabbed screens, a tab bar.
class TopBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> subtitle;
        bool showBack = false;
        std::function<void()> onBell;   // empty: the bell does not react
        QString avatarText = QStringLiteral("?");
        QTabBar *tabBar = nullptr;      // the bar takes ownership
    };

    TopBar(const QString &title, Options options, QWidget *parent = nullptr);

    // The height a page reserves for the bar: 88, 108 with a subtitle, plus the
    // tab bar's own height.
    int preferredHeight() const;
    QSize sizeHint() const override;

    QString title() const;
    std::optional<QString> subtitle() const { return options_.subtitle; }
    QToolButton *backButton() const { return back_; }
    QToolButton *bellButton() const { return bell_; }
    AvatarMenu *avatarMenu() const { return avatar_; }
    QTabBar *tabBar() const { return options_.tabBar; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options options_;
    ElidedLabel *title_;
    QToolButton *back_ = nullptr;
    QToolButton *bell_;
    AvatarMenu *avatar_;
};

}  // namespace lorvane
