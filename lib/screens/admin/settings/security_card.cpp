#include "lib/screens/admin/settings/security_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/cloud_app.h"
#include "platform/core/error.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lorvane {

using namespace settings;

namespace {

// The identity service's refusal of a wrong password, whichever way it words it.
bool isWrongPassword(const QString &text)
{
    return text.contains(QLatin1String("wrong-password")) || text.contains(QLatin1String("invalid-credential"));
}

}  // namespace

SecurityCard::SecurityCard(QWidget *parent)
    : SectionCard(settings_icons::padlock(), QStringLiteral("Security"), parent)
{
    banner_ = new Banner(this);
    body()->addWidget(banner_);
    body()->addWidget(subLabel(QStringLiteral("Change Password"), this));
    current_ = new QLineEdit;
    next_ = new QLineEdit;
    body()->addWidget(field(QStringLiteral("Current Password"), current_, kMaxPasswordLength, {}, true));
    body()->addWidget(field(QStringLiteral("New Password"), next_, kMaxPasswordLength, {}, true));
    update_ = new SaveButton(QStringLiteral("Update Password"), this);
    connect(update_, &QPushButton::clicked, this, &SecurityCard::changePassword);
    body()->addWidget(update_);
}

void SecurityCard::changePassword()
{
    if (update_->isBusy())
        return;
    // Taken exactly as typed: blanks are characters of a password.
    const QString current = current_->text();
    const QString next = next_->text();
    if (current.isEmpty() || next.isEmpty()) {
        banner_->setMessage(QStringLiteral("Both fields are required."), false);
        return;
    }
    if (next.size() < 6) {
        banner_->setMessage(QStringLiteral("New password must be at least 6 characters."), false);
        return;
    }
    update_->setBusy(true);
    banner_->setMessage(QString(), false);

    QFuture<void> change;
    auth::Identity &identity = CloudApp::identity();
    const std::optional<AccountInfo> user = identity.currentUser();
    if (!user || user->email.isEmpty()) {
        change = QtFuture::makeExceptionalFuture<void>(Error(QStringLiteral("no-user"), QStringLiteral("Not signed in.")));
    } else {
        // The change completes even when the page closes meanwhile.
        change = identity.reauthenticate(user->email, current)
                     .then(QCoreApplication::instance(), [next] { return CloudApp::identity().updatePassword(next); })
                     .unwrap();
    }
    QPointer<SecurityCard> self(this);
    change.then(this, [self] {
              if (self)
                  self->finish(std::nullopt);
          })
        .onFailed(this, [self](const Error &error) {
            if (self)
                self->finish(isWrongPassword(error.code()) || isWrongPassword(error.message())
                                 ? QStringLiteral("Current password is incorrect.")
                                 : (error.message().isEmpty() ? error.code() : error.message()));
        })
        .onFailed(this, [self] {
            if (self)
                self->finish(errorText(std::current_exception()));
        });
}

void SecurityCard::finish(std::optional<QString> failure)
{
    if (!failure) {
        current_->clear();
        next_->clear();
    }
    banner_->setMessage(failure.value_or(QStringLiteral("Password updated successfully.")), !failure);
    update_->setBusy(false);
}

}  // namespace lorvane
