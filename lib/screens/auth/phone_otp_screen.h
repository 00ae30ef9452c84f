#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace lorvane {

namespace authui {
class ErrorBanner;
class ProgressButton;
}  // namespace authui

// "/login/phone-otp": sign-in with a phone number and an SMS code, as a page of
// its own: the number, then the code under it, and one button that first sends
// the code and then checks it. No screen links here.
class PhoneOtpScreen : public QWidget {
    Q_OBJECT
public:
    explicit PhoneOtpScreen(QWidget *parent = nullptr);

    bool hasVerificationId() const { return !verificationId_.isEmpty(); }

private:
    void sendCode();
    void verifyCode();
    void setLoading(bool loading);
    void setError(const QString &text);
    void showCodeStep();

    QString verificationId_;
    bool loading_ = false;
    authui::ErrorBanner *error_;
    QLineEdit *phone_;
    QLabel *codeLabel_;
    QLineEdit *code_;
    authui::ProgressButton *button_;
};

}  // namespace lorvane
