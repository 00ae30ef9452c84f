#pragma once

#include <QWidget>

namespace lorvane {

class Error;

namespace login_detail {
class LoginForm;
class BrandingPanel;
}  // namespace login_detail

// "/login": sign-in by e-mail and password or with a Google account. On the
// desktop the form offers the school registration in place of phone codes. The
// screen only shows progress and errors; the router moves a signed-in user on.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    // From this width the branding panel stands beside the form.
    static constexpr int kWideLayoutWidth = 900;

    explicit LoginScreen(QWidget *parent = nullptr);
    ~LoginScreen() override;

    bool isWideLayout() const { return wide_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void signInWithEmail();
    void signInWithGoogle();
    void setLoading(bool loading);
    void setError(const QString &text);
    // Shows and speaks why a sign-in was refused.
    void refuse(const Error &error);
    void applyLayout(bool wide);

    login_detail::BrandingPanel *branding_;
    login_detail::LoginForm *form_;
    QWidget *formColumn_;
    bool wide_ = false;
    bool layoutApplied_ = false;
    bool loading_ = false;
};

}  // namespace lorvane
