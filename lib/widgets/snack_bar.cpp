/*
 * Shows a short message over the bottom of a top-level window, one at a time. showMessage
 * dismisses the bar that current finds, then builds a new child of the same window, places it,
 * shows it and raises it above its siblings. The timer, the action button and a newer message all
 * end in dismiss, which hides the bar at once and leaves its deletion to the event loop. Until
 * then an event filter on the window places the bar again at each resize.
 */
#include "lib/widgets/snack_bar.h"

#include "lib/widgets/accessible_controls.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace lorvane {
namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;

struct Colours {
    QColor background;
    QColor text;
    QColor action;
};

// Only Info follows `dark`; Error and Success return the same trio for either value.
Colours coloursFor(SnackBar::Kind kind, bool dark)
{
    switch (kind) {
    case SnackBar::Kind::Error:
        return {AppColors::red(), Qt::white, QColor(0xFFFFDAD6u)};
    case SnackBar::Kind::Success:
        return {QColor(0xFF15803Du), Qt::white, QColor(0xFFDCFCE7u)};
    case SnackBar::Kind::Info:
        break;
    }
    // The inverse surface of the theme, as message bars are drawn.
    return dark ? Colours{QColor(0xFFE2E2E9u), QColor(0xFF2E3036u), AppColors::navy()}
                : Colours{QColor(0xFF2E3036u), QColor(0xFFF0F0F7u), QColor(0xFFB2C5FEu)};
}

}  // namespace

SnackBar *SnackBar::current(QWidget *anchor)
{
    QWidget *window = anchor ? anchor->window() : nullptr;
    if (!window) {
        return nullptr;
    }
    // A dismissed bar remains a child of the window until its deferred deletion runs, so the flag,
    // not mere presence, tells which bar is showing.
    for (SnackBar *bar : window->findChildren<SnackBar *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!bar->dismissed_) {
            return bar;
        }
    }
    return nullptr;
}

SnackBar *SnackBar::showMessage(QWidget *anchor, const QString &text, const Options &options)
{
    if (SnackBar *previous = current(anchor)) {
        previous->dismiss();
    }
    auto *bar = new SnackBar(anchor ? anchor->window() : nullptr, text, options);
    bar->place();
    bar->show();
    bar->raise();
    return bar;
}

SnackBar::SnackBar(QWidget *window, const QString &text, const Options &options)
    : QFrame(window), options_(options), window_(window), label_(new QLabel(text, this)), timer_(new QTimer(this))
{
    installAccessibleControls();
    // Spoken once as it appears, with its words, and the focus stays put.
    setProperty(kNotice, true);
    setAccessibleName(text);
    const bool dark = window && window->palette().color(QPalette::Window).lightness() < 128;
    const Colours colours = coloursFor(options_.kind, dark);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(8);
    label_->setWordWrap(true);
    // Messages often carry what someone typed or a server said: never markup.
    label_->setTextFormat(Qt::PlainText);
    AppText::bodyMd(colours.text).applyTo(label_);
    label_->setMinimumHeight(36);
    row->addWidget(label_, 1);
    if (!options_.actionLabel.isEmpty()) {
        action_ = new QPushButton(options_.actionLabel, this);
        action_->setProperty("lvVariant", "text");
        action_->setAccessibleName(options_.actionLabel);
        action_->setStyleSheet(QStringLiteral("QPushButton { color: %1; min-height: 36px; }").arg(colours.action.name()));
        connect(action_, &QPushButton::clicked, this, [this] {
            // The action may itself show a message, which dismisses this bar. Deletion is only
            // posted then, so the dismiss below still has an object to run on and returns at its
            // guard.
            if (options_.action) {
                options_.action();
            }
            dismiss();
        });
        row->addWidget(action_, 0, Qt::AlignVCenter);
    }
    if (window_) {
        window_->installEventFilter(this);
    }
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &SnackBar::dismiss);
    // Zero or less leaves the timer unstarted: the bar then stays until something else dismisses
    // it.
    if (options_.durationMs > 0) {
        timer_->start(options_.durationMs);
    }
}

QString SnackBar::text() const { return label_->text(); }

void SnackBar::place()
{
    if (!window_) {
        adjustSize();
        return;
    }
    const int available = window_->width() - 2 * kMargin;
    // A window 1000 wide offers 968, capped to 560 and centred at x = 220; one 400 wide gives 368.
    // The height is asked for after the width, because the wrapped label needs more lines in a
    // narrow bar.
    const int width = qMax(0, qMin(available, kMaxWidth));
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((window_->width() - width) / 2, window_->height() - kMargin - height, width, height);
}

void SnackBar::dismiss()
{
    if (dismissed_) {
        return;
    }
    dismissed_ = true;
    timer_->stop();
    hide();
    deleteLater();
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_ && event->type() == QEvent::Resize) {
        place();
    }
    return QFrame::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    const bool dark = window_ && window_->palette().color(QPalette::Window).lightness() < 128;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(coloursFor(options_.kind, dark).background);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace lorvane
