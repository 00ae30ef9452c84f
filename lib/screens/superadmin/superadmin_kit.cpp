/*
 * Shared building blocks for the superadmin screens: a confirmation dialog, theme-following button
 * styles, notices, a top bar, search and filter controls, and the handling of a save in progress.
 * They are free functions that keep no state of their own; what must last is captured in callbacks
 * or stored on the widgets. Filter chips work as a pair of calls, where filterChip() puts the
 * value in the object name and markChosenFilter() later finds the chosen chip by that name.
 */
#include "lib/screens/superadmin/superadmin_kit.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/error.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lorvane::superadmin {

// Returns at once, without waiting for an answer; the result arrives through onConfirm, which runs
// only when the dialog is accepted. Cancel and Escape reject it and call nothing. The dialog
// deletes itself on closing, so a caller must not keep the returned pointer beyond that.
QDialog *confirm(QWidget *parent, const QString &title, const QString &text, const QString &confirmLabel,
                 const QColor &accent, std::function<void()> onConfirm)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(360);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    column->addWidget(group_kit::themedLabel(title, AppText::headlineMd(), dialog));
    auto *body = group_kit::themedLabel(text, AppText::bodyMd(), dialog);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *yes = new QPushButton(confirmLabel, dialog);
    yes->setObjectName(QStringLiteral("confirmYes"));
    styleTextButton(yes, accent);
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(dialog, &QDialog::accepted, dialog, [onConfirm = std::move(onConfirm)] {
        // Calling an empty std::function throws, so a caller may pass none and still get a working
        // dialog.
        if (onConfirm)
            onConfirm();
    });
    dialog->open();
    return dialog;
}

void styleOutlined(QPushButton *button, const QColor &accent)
{
    // The callback is held by the theme code and reads the colours afresh on each run, so it tests
    // that the button still exists.
    QPointer<QPushButton> guard(button);
    AppTheme::follow(button, [guard, accent] {
        if (!guard)
            return;
        const QColor ink = screen_kit::legibleOn(accent, AppTheme::color(ThemeRole::Scaffold));
        // The two-argument arg() fills every occurrence of a marker, so %1 colours both text and
        // border, and %2 does the same for the disabled state.
        guard->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                                            "border-radius: 10px; padding: 0 16px; }"
                                            "QPushButton:disabled { color: %2; border-color: %2; }")
                                 .arg(ink.name(), AppTheme::color(ThemeRole::OnSurfaceVariant).name()));
    });
}

// Borderless counterpart of styleOutlined(). Each run replaces the button's whole style sheet, so
// any other rules set on the button would be lost.
void styleTextButton(QPushButton *button, const QColor &accent)
{
    QPointer<QPushButton> guard(button);
    AppTheme::follow(button, [guard, accent] {
        if (!guard)
            return;
        // Readable on a card and on the page behind it, which may be darker.
        const QColor ink = screen_kit::legibleOn(screen_kit::legibleOn(accent, AppTheme::color(ThemeRole::Card)),
                                                AppTheme::color(ThemeRole::Scaffold));
        guard->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                            "padding: 6px 12px; font-weight: 600; }"
                                            "QPushButton:disabled { color: %2; }")
                                 .arg(ink.name(), AppTheme::color(ThemeRole::OnSurfaceVariant).name()));
    });
}

void notify(QWidget *anchor, const QString &text, bool error)
{
    SnackBar::Options options;
    options.kind = error ? SnackBar::Kind::Error : SnackBar::Kind::Info;
    options.durationMs = 4000;
    SnackBar::showMessage(anchor, text, options);
}

// The bell callback keeps a bare pointer to the screen, so the bar must not outlive it. The avatar
// letter is worked out once, here, and without a signed-in profile it rests on the fallback
// arguments.
TopBar *consoleTopBar(QWidget *screen, const QString &title, const QString &subtitle, bool pushed,
                      const QString &fallbackName, const QString &blank)
{
    TopBar::Options options;
    options.subtitle = subtitle;
    options.showBack = pushed;
    options.onBell = [screen] { NotificationsScreen::push(screen); };
    const auto profile = shell::currentProfile();
    options.avatarText = avatarLetter(profile ? profile->displayName : std::nullopt, fallbackName, blank);
    return new TopBar(title, options, screen);
}

QLineEdit *searchLine(const QString &placeholder, const QString &accessibleName, QWidget *parent)
{
    auto *search = new QLineEdit(parent);
    search->setPlaceholderText(placeholder);
    search->setAccessibleName(accessibleName);
    search->setMaxLength(100);
    search->setClearButtonEnabled(true);
    return search;
}

QPushButton *filterChip(const QString &value, const QString &label, QWidget *parent)
{
    auto *chip = new QPushButton(label, parent);
    // This name is the key markChosenFilter() compares: the value "active" gives "filter:active".
    // Renaming a chip would stop it from ever being marked.
    chip->setObjectName(QStringLiteral("filter:") + value);
    chip->setCheckable(true);
    chip->setProperty(kOneOfSet, true);
    chip->setCursor(Qt::PointingHandCursor);
    return chip;
}

// Sets every chip, not just the chosen one. A checkable button flips itself when clicked, so
// clicking the chosen chip again would uncheck it; this puts the check back.
void markChosenFilter(const QList<QPushButton *> &chips, const QString &filter, bool tick)
{
    for (QPushButton *chip : chips) {
        const bool on = chip->objectName() == QStringLiteral("filter:") + filter;
        chip->setChecked(on);
        if (tick) {
            // The old tick is removed before a new one is added, so repeated calls do not pile
            // them up: "✓ Active" becomes "Active", then "✓ Active" again if still chosen.
            chip->setText(QString(chip->text()).remove(QStringLiteral("✓ ")));
            if (on)
                chip->setText(QStringLiteral("✓ ") + chip->text());
        }
        chip->setProperty("lvVariant", on ? QString() : QStringLiteral("outlined"));
        // Qt does not re-evaluate style sheet rules when a dynamic property changes, so the chip
        // is unpolished and polished to pick up the new variant.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
    }
}

void busyUntilSaved(QWidget *sheet, lorvane::BusyButton *button, QFuture<cloud::DocumentPath> save,
                    std::function<void()> done, std::function<void(const QString &message)> failed)
{
    // Busy goes on before the continuations are attached, because a save that has already finished
    // may run them straight away, and the reverse order would leave the button busy.
    button->setBusy(true);
    QPointer<lorvane::BusyButton> guard(button);
    save.then(sheet,
              [guard, done = std::move(done)](const cloud::DocumentPath &) {
                  if (!guard)
                      return;
                  // The button is released before the callback runs, since done() may close the
                  // sheet and destroy the button with it.
                  guard->setBusy(false);
                  done();
              })
        .onFailed(sheet, [guard, failed = std::move(failed)](const Error &e) {
            if (!guard)
                return;
            guard->setBusy(false);
            failed(e.message());
        });
}

// The position is in the screen's own coordinates, so the button must be its direct child. It is
// computed once, so it has to be called again whenever the screen is resized.
void pinToCorner(QPushButton *button, QWidget *screen)
{
    // The size must be settled first, as the position depends on it: a 120 by 48 button on a 400
    // by 700 screen lands at 260, 632, leaving 20 pixels on the right and below.
    button->adjustSize();
    button->move(screen->width() - button->width() - 20, screen->height() - button->height() - 20);
    button->raise();
}

}  // namespace lorvane::superadmin
