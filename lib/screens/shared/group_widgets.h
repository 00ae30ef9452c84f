#pragma once

#include "lib/models/org_model.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/clear_layout.h"
#include "lib/widgets/message_banner.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace lorvane::group_kit {

// The portal's line icons that the shared kit does not carry, drawn black; views tint them.
namespace icons {
QIcon chevronRight();
QIcon barChart();
QIcon corporate();
QIcon hub();
QIcon info();
QIcon search();
QIcon upload();
QIcon bin();
QIcon copy();
QIcon add();
QIcon send();
QIcon calendar();
QIcon check();
QIcon grade();
}  // namespace icons

// A round picture: the school's logo from its download address, else `fallback` on a tinted disc.
class SchoolAvatar : public QWidget {
    Q_OBJECT
public:
    SchoolAvatar(const std::optional<QString> &logoUrl, const QIcon &fallback, int radius, QWidget *parent = nullptr);
    // The fallback's colour (navy unless set); its disc is the same at 12 %.
    void setAccent(const QColor &accent);
    QSize sizeHint() const override { return {2 * radius_, 2 * radius_}; }
    bool showsLogo() const { return !logo_.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon fallback_;
    QColor accent_;
    int radius_;
    QPixmap logo_;
};

// Gives `button` the icon drawn in the colour `color()` returns, again after every switch of theme.
void setTintedIcon(QAbstractButton *button, const QIcon &icon, std::function<QColor()> color, int size = 20);
// The colour of a filled button's label, and of the theme's primary text, for icons beside them.
QColor onPrimary();
QColor primaryInk();

// A label in a text style whose colour follows the theme.
QLabel *themedLabel(const QString &text, const TextStyle &style, QWidget *parent);
// A flat card with the theme's card colours and a light border.
QFrame *borderedCard(QWidget *parent);
// A campus as a bordered card: avatar, name and "<count> students", optionally with a chevron.
QFrame *campusCard(const SchoolSummary &school, bool chevron, QWidget *parent);
// A coloured message box (information, success or error) with `icon` before
// its plain text: the one message banner, in the colours of its box kind
// whatever kind a message is set with, hidden while it has no message. A
// refusal or failure (MessageBanner::Kind::Error) is said at the field to
// mend; an outcome once where the user is.
enum class BoxKind { Info, Success, Error };
MessageBanner *messageBox(BoxKind kind, const QIcon &icon, QWidget *parent);
// The kind a note is set with (what a page is about to do, an empty section):
// said once where the user is when it appears or changes, as an outcome is,
// never as a refusal.
inline constexpr MessageBanner::Kind kNote = MessageBanner::Kind::Success;
// A centred turning indicator for a list whose first result is awaited.
QWidget *waitingView(QWidget *parent);
// A centred plain text for an empty list.
QWidget *centredNote(const QString &text, QWidget *parent);
// A section heading in the theme's text colour.
QLabel *heading(const QString &text, QWidget *parent);
using lorvane::clearLayout;

}  // namespace lorvane::group_kit
