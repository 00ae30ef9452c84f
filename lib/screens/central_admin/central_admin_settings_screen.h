#pragma once

#include <QWidget>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

namespace central_admin {
class CampusFeed;
}

// The organisation's identity with its copyable id, its campuses, the theme,
// the signed-in account and the way out. It changes nothing in the database.
class CentralAdminSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CentralAdminSettingsScreen(QWidget *parent = nullptr);

    // The value shown on the organisation card's line `label`, empty when absent.
    QString infoValue(const QString &label) const;
    QToolButton *copyButton() const { return copy_; }
    QPushButton *signOutButton() const { return signOut_; }

private:
    void rebuild();

    central_admin::CampusFeed *feed_;
    QVBoxLayout *content_;
    QToolButton *copy_ = nullptr;
    QPushButton *signOut_ = nullptr;
};

}  // namespace lorvane
