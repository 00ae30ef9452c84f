#pragma once

#include "platform/cloud/path.h"

#include <QColor>
#include <QFuture>
#include <QList>
#include <QString>
#include <functional>

class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

namespace lorvane {
class TopBar;
class BusyButton;
}  // namespace lorvane

namespace lorvane::superadmin {

// A modal question with "Cancel" and one confirming button in `accent`;
// `onConfirm` runs only when that button is pressed. Returns the open dialog.
QDialog *confirm(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
                 const QColor &accent, std::function<void()> onConfirm);

// A button drawn as an outline in `accent` (red for what removes, green for what restores).
void styleOutlined(QPushButton *button, const QColor &accent);
// A button whose label is drawn in `accent` on no background.
void styleTextButton(QPushButton *button, const QColor &accent);

// A floating message at the foot of the window for 4 seconds.
void notify(QWidget *anchor, const QString &text, bool error = false);

// The top bar of a console page: its bell opens the notifications, its avatar
// shows the operator's initial (avatarLetter with `fallbackName` and `blank`),
// and a page pushed over the console has the way back.
TopBar *consoleTopBar(QWidget *screen, const QString &title, const QString &subtitle, bool pushed,
                      const QString &fallbackName, const QString &blank);

// The search line over a registry's list.
QLineEdit *searchLine(const QString &placeholder, const QString &accessibleName, QWidget *parent);
// A registry's filter chip, one of a set, named "filter:<value>".
QPushButton *filterChip(const QString &value, const QString &label, QWidget *parent);
// Checks the chip of `filter` and draws the others outlined; `tick` puts "✓ "
// before the chosen chip's label.
void markChosenFilter(const QList<QPushButton *> &chips, const QString &filter, bool tick);
// A registry sheet's save: `button` turns busy until `save` ends, then `done`
// runs, or `failed` gets the failure's message; neither runs once `sheet` is gone.
void busyUntilSaved(QWidget *sheet, lorvane::BusyButton *button, QFuture<cloud::DocumentPath> save,
                    std::function<void()> done, std::function<void(const QString &message)> failed);
// Keeps a floating button in the bottom right corner of `screen`, above its content.
void pinToCorner(QPushButton *button, QWidget *screen);

}  // namespace lorvane::superadmin
