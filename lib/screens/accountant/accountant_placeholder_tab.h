#pragma once

#include <QWidget>

namespace lorvane::accountant {

// The page of a portal tab whose screen is not part of this release: the top
// bar and a plain note, so the tab is reachable and says what it will hold.
class AccountantPlaceholderTab : public QWidget {
    Q_OBJECT
public:
    AccountantPlaceholderTab(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
};

// The letter on the avatar: the display name's first letter upper-cased, "?"
// when there is none.
QString avatarLetter();

}  // namespace lorvane::accountant
