#pragma once

// Parts the sign-in and onboarding screens share: their icons, the brand
// images carried inside the application, the red error box, the button that
// turns into a progress indicator, and navigation through the router.

#include "lib/widgets/message_banner.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/busy_button.h"

#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class QLabel;
class QTimer;

namespace lorvane::authui {

// The longest texts the registration service and the identity service accept;
// each field stops there instead of letting the server refuse the form.
inline constexpr int kMaxNameLength = 200;  // school, administrator, "please specify"
inline constexpr int kMaxEmailLength = 254;
inline constexpr int kMaxPasswordLength = 1024;
inline constexpr int kMaxPhoneLength = 20;
inline constexpr int kSmsCodeLength = 6;

enum class Icon {
    People,
    CheckCircle,
    Payments,
    Assignment,
    Family,
    BarChart,
    School,
    Eye,
    EyeOff,
    Login,
    ArrowForward,
    Phone,
    Error,
};

// The icon drawn in `color`.
QIcon icon(Icon which, const QColor &color);

// The text of a bundled asset ("assets/legal/EULA.txt"); none when it cannot be read.
std::optional<QString> assetText(const QString &assetPath);
// The brand logo ("assets/images/logo.png"); a null pixmap when it is missing.
QPixmap logo();

// A label in a text style, word-wrapped.
QLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent = nullptr);

// The full-width red box that shows the last failure of a form.
class ErrorBanner : public MessageBanner {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget *parent = nullptr);
    // Shows `text`, or hides the box when it is empty.
    void setMessage(const QString &text);
};


// A button that, while loading, is disabled and shows a small progress
// indicator in place of its label. Its accessible name stays its label.
class ProgressButton : public BusyButton {
    Q_OBJECT
public:
    explicit ProgressButton(const QString &label, QWidget *parent = nullptr);
    void setLoading(bool loading) { setBusy(loading); }
    bool isLoading() const { return isBusy(); }
    // An icon after the label (the sign-in arrow, the forward arrow).
    void setTrailingIcon(const QIcon &trailing);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The logo in a circle: faint white on the brand's navy, or white with a soft
// shadow on light pages.
class LogoBadge : public QWidget {
    Q_OBJECT
public:
    enum class Style { Faint, White };
    LogoBadge(int diameter, Style style, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int diameter_;
    Style style_;
};

// The brand's navy panel: a diagonal gradient from navy at the top left to a
// deeper blue at the bottom right.
class BrandGradient : public QWidget {
    Q_OBJECT
public:
    explicit BrandGradient(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Replaces the current location (no way back to the page that called it).
void go(const QString &location);
// Opens `location` above the current page.
void push(const QString &location);

}  // namespace lorvane::authui

namespace lorvane::authui {

// Whether the dark theme is on screen.
bool isDark(const QWidget *widget = nullptr);
// The brand's navy for headings; on the dark theme the theme's primary, so the
// heading stays readable on the dark page.
QColor headingColor(const QWidget *widget = nullptr);
// The body text colour of the theme on screen.
QColor textColor(const QWidget *widget = nullptr);

}  // namespace lorvane::authui

namespace lorvane::authui {
// The label colour of a filled button in the theme on screen.
QColor filledButtonForeground(const QWidget *widget = nullptr);
// The card of the sign-in forms (the theme's card colour).
class FormCard : public QFrame {
    Q_OBJECT
public:
    explicit FormCard(QWidget *parent = nullptr);
};
// A bold label over a form control.
QLabel *fieldLabel(const QString &text, QWidget *parent = nullptr);
}  // namespace lorvane::authui
