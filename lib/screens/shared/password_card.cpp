/*
 * Checks the two typed passwords, hands them to changeOwnPassword() and reports the outcome in the
 * banner. The change runs asynchronously: the button is busy from the call until finish(), the one
 * place where success and both kinds of failure end. The card may be deleted meanwhile, so each
 * callback checks a guarded pointer first.
 */
#include "lib/screens/shared/password_card.h"

#include "lib/screens/shared/password_change.h"
#include "lib/screens/shared/settings_icons.h"
#include "platform/core/error.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace lorvane {

using namespace settings;

PasswordCard::PasswordCard(Texts texts, QWidget *parent)
    : SectionCard(settings_icons::padlock(), QStringLiteral("Security"), parent), texts_(std::move(texts))
{
    banner_ = new Banner(this);
    body()->addWidget(banner_);
    if (!texts_.heading.isEmpty())
        body()->addWidget(subLabel(texts_.heading, this));
    current_ = new QLineEdit;
    next_ = new QLineEdit;
    body()->addWidget(field(QStringLiteral("Current Password"), current_, kMaxPasswordLength, texts_.placeholder, true));
    body()->addWidget(field(QStringLiteral("New Password"), next_, kMaxPasswordLength, texts_.placeholder, true));
    update_ = new SaveButton(QStringLiteral("Update Password"), this);
    connect(update_, &QPushButton::clicked, this, &PasswordCard::changePassword);
    body()->addWidget(update_);
}

std::optional<QString> PasswordCard::message() const
{
    return hasMessage_ ? std::optional<QString>(banner_->message()) : std::nullopt;
}

void PasswordCard::showMessage(const QString &text, bool success)
{
    hasMessage_ = !text.isEmpty();
    banner_->setMessage(text, success);
}

void PasswordCard::changePassword()
{
    // This method is public and can be called without the button, so it checks for itself that no
    // change is still running.
    if (update_->isBusy())
        return;
    // Taken exactly as typed: blanks are characters of a password.
    const QString current = current_->text();
    const QString next = next_->text();
    if (current.isEmpty() || next.isEmpty()) {
        // Without this text the method just returns, and a message from an earlier attempt stays
        // in the banner.
        if (texts_.bothRequired)
            showMessage(*texts_.bothRequired, false);
        return;
    }
    if (next.size() < kMinNewPasswordLength) {
        showMessage(texts_.tooShort, false);
        return;
    }
    update_->setBusy(true);
    // Clears the last outcome so that it is not read as the result of the attempt now running.
    showMessage(QString(), false);

    QFuture<void> change = changeOwnPassword(current, next, texts_.noUser);
    QPointer<PasswordCard> self(this);
    // The handler for Error must come before the general one, which would otherwise take every
    // failure and lose the wording for a wrong password.
    change.then(this, [self] {
              if (self)
                  self->finish(std::nullopt);
          })
        .onFailed(this, [self](const Error &error) {
            if (self)
                self->finish(isWrongPassword(error) ? QStringLiteral("Current password is incorrect.")
                                                    : (error.message().isEmpty() ? error.code() : error.message()));
        })
        .onFailed(this, [self] {
            // A failure without an error of the identity service still ends
            // with a message, not with nothing.
            if (self)
                self->finish(errorText(std::current_exception()));
        });
}

void PasswordCard::finish(std::optional<QString> failure)
{
    // After a failure both fields keep their text, so the user can correct it and try again.
    if (!failure) {
        current_->clear();
        next_->clear();
    }
    showMessage(failure.value_or(QStringLiteral("Password updated successfully.")), !failure);
    update_->setBusy(false);
}

}  // namespace lorvane
