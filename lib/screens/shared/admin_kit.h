#pragma once

#include "lib/theme/app_theme.h"
#include "lib/widgets/busy_button.h"

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QTimer;

namespace lorvane::admin_kit {

// The longest texts the administrator's forms accept: generous bounds that keep
// absurd input out of the school's records.
inline constexpr int kMaxTextLength = 200;
inline constexpr int kMaxEmailLength = 254;
inline constexpr int kMaxPhoneLength = 20;

// `accent` as text on `background`: the colour itself when it reads at the
// needed contrast, else the same hue moved toward black or white (whichever the
// background needs) just far enough. Colours that carry meaning (boys in blue,
// collected in green) so stay recognisable on the light and the dark page.
QColor legibleOn(const QColor &accent, const QColor &background, double needed = 4.5);

// The contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor &a, const QColor &b);

// A label showing `icon` tinted with the colour `color()` returns, again after
// every switch of theme.
QLabel *iconLabel(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent);

// A turning arc in the theme's primary colour while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 36, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }
    // Draws in `color` instead of the theme's primary colour.
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    QColor color_;
    int angle_ = 0;
    QTimer *timer_;
};

}  // namespace lorvane::admin_kit
