#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>

#include <QMenu>

namespace lorvane {

// The user's avatar in the top bar and its menu: "Profile" opens the profile
// page, "Settings" the settings screen of the user's role inside NavShellPage,
// "Sign Out" signs out at once through the authentication service.
class AvatarMenu : public QAbstractButton {
    Q_OBJECT
public:
    // "?" (a screen that does not know the user) shows the signed-in
    // account's initial, and follows it as the profile changes.
    explicit AvatarMenu(const QString &avatarText, QWidget *parent = nullptr);

    QString avatarText() const { return avatarText_; }
    // Whether a photo fills the circle (else the avatar text shows, if any).
    bool showsPhoto() const { return !photo_.isNull(); }
    // The menu while it is open (nullptr otherwise).
    QMenu *openMenu() const { return menu_; }

    // The menu's actions, as a choice would run them.
    void openProfile();
    void openSettings();
    void signOut();

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showMenu();
    void followPhoto();
    void followName();

    QString avatarText_;
    bool followsName_ = false;
    QString photoUrl_;
    QPixmap photo_;
    bool photoFailed_ = false;
    QPointer<QMenu> menu_;
};

}  // namespace lorvane
