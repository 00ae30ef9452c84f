#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class TopBar;

// The page of "/home": where a signed-in account whose role has no portal
// lands, and what every route shows until its screen exists. It names the
// role and offers only signing out.
class PlaceholderHomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderHomeScreen(QWidget *parent = nullptr);

    TopBar *topBar() const { return topBar_; }
    QLabel *roleLabel() const { return role_; }
    QPushButton *signOutButton() const { return signOut_; }

private:
    void rebuild();

    QVBoxLayout *layout_;
    TopBar *topBar_ = nullptr;
    QLabel *role_;
    QPushButton *signOut_;
};

}  // namespace lorvane
