/*
 * Builds the two-step phone sign-in page and drives it through AuthService. One button serves both
 * steps: while no verification id is held a click sends the number, and once an id has arrived the
 * same click checks the typed code against it. Answers come back later through callbacks or
 * futures, so each path that ends a request has to clear the progress state set at its start.
 * Failures end in the banner above the fields, with a fallback text when the error brings none.
 */
#include "lib/screens/auth/phone_otp_screen.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/services/auth_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/phone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace lorvane {

PhoneOtpScreen::PhoneOtpScreen(QWidget *parent) : QWidget(parent)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setProperty("lvAppBar", true);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 16, 0);
    auto *title = new QLabel(QStringLiteral("Phone Sign-In"), bar);
    AppText::headlineMd(AppColors::white()).applyTo(title);
    barRow->addWidget(title);
    root->addWidget(bar);

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    error_ = new authui::ErrorBanner(body);
    column->addWidget(error_);
    column->addSpacing(4);

    const TextStyle labelStyle = AppText::labelSm().withWeight(700);
    column->addWidget(authui::styledLabel(QStringLiteral("Phone number"), labelStyle, body));
    phone_ = new QLineEdit(body);
    phone_->setPlaceholderText(QStringLiteral("0XX XXX XXXX"));
    phone_->setAccessibleName(QStringLiteral("Phone number"));
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    phone_->setMaxLength(authui::kMaxPhoneLength);
    column->addWidget(phone_);
    column->addSpacing(8);

    codeLabel_ = authui::styledLabel(QStringLiteral("6-digit code"), labelStyle, body);
    column->addWidget(codeLabel_);
    code_ = new QLineEdit(body);
    code_->setPlaceholderText(QStringLiteral("------"));
    code_->setAccessibleName(QStringLiteral("6-digit code"));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setMaxLength(authui::kSmsCodeLength);
    column->addWidget(code_);
    // The code label and field stay hidden until showCodeStep, because there is nothing to type
    // before an id has arrived.
    codeLabel_->hide();
    code_->hide();
    column->addSpacing(16);

    button_ = new authui::ProgressButton(QStringLiteral("Send Code"), body);
    column->addWidget(button_);
    column->addStretch(1);
    root->addWidget(body, 1);

    // The stored id alone decides the step. Nothing here empties it again, so after a successful
    // send later clicks go to verifyCode.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (hasVerificationId())
            verifyCode();
        else
            sendCode();
    });
}

void PhoneOtpScreen::setLoading(bool loading)
{
    loading_ = loading;
    button_->setLoading(loading);
}

void PhoneOtpScreen::setError(const QString &text)
{
    error_->setMessage(text);
}

// Locks the number, so that the code typed next belongs to the number it was sent to, and turns
// the same button into the verify button.
void PhoneOtpScreen::showCodeStep()
{
    phone_->setEnabled(false);
    codeLabel_->show();
    code_->show();
    button_->setLabel(QStringLiteral("Verify Code"));
}

void PhoneOtpScreen::sendCode()
{
    setLoading(true);
    // An empty text removes the message of the previous attempt.
    setError(QString());
    const QString number = normalizeGhanaPhone(phone_->text());
    // The callbacks are handed to the service and may run after the page is gone. The guarded
    // pointer then reads as null, where a plain this would dangle.
    QPointer<PhoneOtpScreen> self(this);
    // Shared by the callback, the catch block and the future's handlers, so a refusal looks the
    // same whichever way it arrives.
    const auto failed = [self](const Error &error) {
        if (!self)
            return;
        self->setError(error.message().isEmpty() ? QStringLiteral("Failed to send code") : error.message());
        self->setLoading(false);
    };
    // The desktop refuses phone verification at once. Every way the start can
    // end without a code (the failed callback, a failed start, or no service at
    // all) clears the progress and shows why, so the button never stays disabled.
    QFuture<void> started;
    try {
        started = AuthService::instance().sendPhoneOtp(
            number,
            [self](const QString &verificationId) {
                if (!self)
                    return;
                self->verificationId_ = verificationId;
                self->setLoading(false);
                self->showCodeStep();
            },
            [self](const AccountInfo &) {
                // Here an account arrives instead of an id, so the code step is not opened and
                // only the progress ends.
                if (self)
                    self->setLoading(false);
            },
            failed);
    } catch (const Error &error) {
        failed(error);
        return;
    }
    // The typed handler has to come first, since the one without an argument takes any exception.
    // That one passes an Error with an empty message, which makes the banner read "Failed to send
    // code".
    started.onFailed(this, [failed](const Error &error) { failed(error); }).onFailed(this, [failed] {
        failed(Error(QStringLiteral("internal"), QString()));
    });
}

void PhoneOtpScreen::verifyCode()
{
    if (verificationId_.isEmpty())
        return;
    setLoading(true);
    setError(QString());
    QFuture<AccountInfo> verified;
    try {
        // Spaces around a pasted code are dropped, so " 123456 " is sent as "123456".
        verified = AuthService::instance().verifyOtpCode(verificationId_, code_->text().trimmed());
    } catch (const Error &error) {
        setError(error.message().isEmpty() ? QStringLiteral("Invalid code") : error.message());
        setLoading(false);
        return;
    }
    // The handlers use this as their context, which ties them to the page's lifetime and thread,
    // so they need no guarded pointer.
    verified.then(this, [this](const AccountInfo &) { setLoading(false); })
        .onFailed(this,
                  [this](const Error &error) {
                      setError(error.message().isEmpty() ? QStringLiteral("Invalid code") : error.message());
                      setLoading(false);
                  })
        .onFailed(this, [this] { setLoading(false); });
}

}  // namespace lorvane
