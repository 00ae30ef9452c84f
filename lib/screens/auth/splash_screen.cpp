/*
 * Paints the opening animation of the program and then moves on to the next page. The moving
 * values are a pure function of elapsed time: the ticker asks for a repaint, paintEvent takes the
 * position from elapsedMs, and frameAt turns it into opacities, scale and progress without
 * touching the widget. The constructor starts the clock, the ticker and a single-shot timer
 * together, and the move in leave hangs on that timer, not on the painting. Times are written in
 * milliseconds of a 21,000 ms run; a test scale shortens the real time without changing them.
 */
#include "lib/screens/auth/splash_screen.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/screens/auth/legal_agreement_screen.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/dot_pattern.h"

#include <QEasingCurve>
#include <QFuture>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// Copied into each screen as it is constructed, so a change here leaves a screen that already
// exists at its old pace. It must stay above zero because elapsedMs divides by it.
qreal gTimeScale = 1.0;

struct Feature {
    authui::Icon icon;
    const char *label;
};

// The index of an entry is also its turn in the animation: frameAt fills featureOpacities[i] and
// paintEvent reads it beside kFeatures[i]. Another entry needs the array size, both loops and the
// default list in Frame changed together.
const Feature kFeatures[6] = {
    {authui::Icon::People, "Student Registry"}, {authui::Icon::CheckCircle, "Attendance"},
    {authui::Icon::Payments, "Fee Management"},  {authui::Icon::Assignment, "GES Report Cards"},
    {authui::Icon::Family, "Parent Portal"},     {authui::Icon::BarChart, "Grades & Reports"},
};

QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// The standard curves of the animation: ease-out, ease-in-out and the
// ease-out that overshoots a little before settling.
const QEasingCurve &easeOut()
{
    static const QEasingCurve curve = cubic(0.0, 0.0, 0.58, 1.0);
    return curve;
}
const QEasingCurve &easeInOut()
{
    static const QEasingCurve curve = cubic(0.42, 0.0, 0.58, 1.0);
    return curve;
}
const QEasingCurve &easeOutBack()
{
    // The second control point lies at 1.275, above the end value, which lets the logo scale pass
    // 1.0 for a moment before it settles there.
    static const QEasingCurve curve = cubic(0.175, 0.885, 0.32, 1.275);
    return curve;
}

// A tween over an interval of the run: its start value before, its end value
// after, the curve in between.
qreal tween(qreal t, qreal begin, qreal end, qreal from, qreal to, const QEasingCurve *curve)
{
    // The loading bar runs from 0 to 19,800 ms, so 9,900 ms gives a local position of 0.5, and
    // half a bar because a null curve means a straight line.
    qreal local = t <= begin ? 0.0 : t >= end ? 1.0 : (t - begin) / (end - begin);
    if (curve && local > 0.0 && local < 1.0)
        local = curve->valueForProgress(local);
    return from + (to - from) * local;
}

// A feature line: up over the first fifth, full for three fifths, down over the last.
qreal featureOpacity(qreal t, qreal begin, qreal end)
{
    if (t <= begin || t >= end)
        return 0.0;
    // For a line lasting 3,000 ms this means 600 ms up, 1,800 ms full and 600 ms down; at 2,700 ms
    // local is 0.9 and the opacity (1 - 0.9) / 0.2 = 0.5.
    const qreal local = (t - begin) / (end - begin);
    if (local < 0.2)
        return local / 0.2;
    if (local <= 0.8)
        return 1.0;
    return (1.0 - local) / 0.2;
}

}  // namespace

qreal SplashScreen::fraction(qint64 milliseconds)
{
    return qreal(milliseconds) / kDurationMs;
}

SplashScreen::Frame SplashScreen::frameAt(qint64 elapsedMs)
{
    // Positions before the start or past the end give the first or the last frame, so a freeze at
    // 30,000 ms needs no check of its own.
    const qreal t = qBound<qreal>(0.0, fraction(qBound(qint64(0), elapsedMs, qint64(kDurationMs))), 1.0);
    Frame frame;
    frame.logoOpacity = tween(t, fraction(1200), fraction(4200), 0.0, 1.0, &easeOut());
    frame.logoScale = tween(t, fraction(1200), fraction(4200), 0.85, 1.0, &easeOutBack());
    frame.glow = tween(t, 0.06, 1.0, 0.2, 0.6, &easeInOut());
    frame.loadingProgress = tween(t, 0.0, fraction(19800), 0.0, 1.0, nullptr);
    frame.footerOpacity = tween(t, fraction(18600), fraction(21000), 0.0, 0.7, &easeOut());
    for (int i = 0; i < 6; ++i) {
        // Feature lines start 2,400 ms apart but last 3,000 ms, so neighbours overlap by 600 ms,
        // the length of one fade. The first runs from 3,750 to 6,750 and the second from 6,150 to
        // 9,150; at 6,450 both stand at 0.5, and the change reads as a crossfade in one place.
        const qint64 start = 2400 * i + 3750;
        frame.featureOpacities[i] = featureOpacity(t, fraction(start), fraction(start + 3000));
    }
    return frame;
}

void SplashScreen::setTimeScaleForTests(qreal scale)
{
    gTimeScale = scale > 0 ? scale : 1.0;
}

SplashScreen::SplashScreen(QWidget *parent)
    : QWidget(parent), timeScale_(gTimeScale), ticker_(new QTimer(this))
{
    setAutoFillBackground(true);
    QPalette navy = palette();
    navy.setColor(QPalette::Window, AppColors::navy());
    setPalette(navy);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *dots = new DotPattern(this);
    layout->addWidget(dots);
    setAccessibleName(QStringLiteral("Lorvane"));

    clock_.start();
    ticker_->setInterval(16);
    connect(ticker_, &QTimer::timeout, this, [this] {
        update();
        if (elapsedMs() >= kDurationMs)
            ticker_->stop();  // the last frame stays until the navigation
    });
    ticker_->start();
    // Owned by the screen: closing it before the delay ends cancels the move.
    QTimer::singleShot(int(kNavigationDelayMs * timeScale_), this, &SplashScreen::leave);
}

SplashScreen::~SplashScreen() = default;

qint64 SplashScreen::elapsedMs() const
{
    if (frozenAt_)
        return *frozenAt_;
    // Dividing by the scale turns real time into timeline time: at 0.001, 21 real milliseconds
    // already stand for 21,000.
    return qMin<qint64>(kDurationMs, qint64(clock_.elapsed() / timeScale_));
}

void SplashScreen::freezeAt(qint64 elapsedMs)
{
    frozenAt_ = elapsedMs;
    ticker_->stop();
    update();
}

void SplashScreen::leave()
{
    // A splash another page already replaced may live on until its deletion
    // is taken up: its move would take a signed-out person away from where
    // they went meanwhile.
    if (!isVisible())
        return;
    // The answer may arrive later, so visibility is asked again inside; passing this as the
    // context drops the continuation if the screen is destroyed first.
    hasAcceptedLegalAgreement().then(this, [this](bool accepted) {
        if (isVisible())
            authui::go(accepted ? QStringLiteral("/welcome") : QStringLiteral("/legal"));
    });
}

void SplashScreen::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    const Frame frame = frameAt(elapsedMs());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor white = AppColors::white();

    // Bottom column: progress bar, tagline, footer.
    const qreal bottomHeight = 96;
    const qreal barWidth = qMin<qreal>(220, width() * 0.6);
    const QRectF bar(width() / 2.0 - barWidth / 2, height() - bottomHeight, barWidth, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(white, 0.15));
    p.drawRoundedRect(bar, 1.5, 1.5);
    p.setBrush(AppColors::withOpacity(white, 0.9));
    p.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * frame.loadingProgress, bar.height())), 1.5, 1.5);

    QFont tagline = AppText::labelCaps().font;
    tagline.setPixelSize(10);
    tagline.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(tagline);
    // Faint, yet above the 4.5:1 small text needs on the navy.
    p.setPen(AppColors::withOpacity(white, 0.7));
    p.drawText(QRectF(0, bar.bottom() + 14, width(), 16), Qt::AlignCenter, QStringLiteral("Institutional Modernity"));

    // Footer: "from " then the maker in bold.
    p.save();
    p.setOpacity(frame.footerOpacity);
    QFont thin = AppText::bodyMd().font;
    thin.setPixelSize(12);
    QFont bold = thin;
    bold.setWeight(QFont::Bold);
    const QString from = QStringLiteral("from ");
    const QString maker = QStringLiteral("BRACKWELL GH");
    const qreal fromWidth = QFontMetricsF(thin).horizontalAdvance(from);
    const qreal makerWidth = QFontMetricsF(bold).horizontalAdvance(maker);
    const qreal footerY = bar.bottom() + 40;
    // The two parts differ in weight, so each is measured in its own font and the pair is centred
    // as one; the trailing space of the first part makes the gap.
    const qreal left = width() / 2.0 - (fromWidth + makerWidth) / 2;
    p.setPen(AppColors::withOpacity(white, 0.8));
    p.setFont(thin);
    p.drawText(QRectF(left, footerY, fromWidth + 1, 18), Qt::AlignLeft | Qt::AlignVCenter, from);
    p.setPen(white);
    p.setFont(bold);
    p.drawText(QRectF(left + fromWidth, footerY, makerWidth + 1, 18), Qt::AlignLeft | Qt::AlignVCenter, maker);
    p.restore();

    // Centre column: the brand group, then the feature lines at one place.
    const qreal logoSide = 120;
    const qreal groupHeight = logoSide + 20 + 44 + 12 + 2;
    const qreal featuresHeight = 40 + 32 + 10 + 20;
    const qreal available = height() - bottomHeight - 24;
    // The group is 198 high and the feature block 102. A window 800 high leaves 680 available and
    // puts the top at (680 - 300) / 2 = 190; one 400 high would give -10, so the margin of 24
    // applies.
    const qreal top = qMax<qreal>(24, (available - groupHeight - featuresHeight) / 2);
    const QPointF logoCentre(width() / 2.0, top + logoSide / 2);

    p.save();
    p.setOpacity(frame.logoOpacity);
    const QPointF groupCentre(width() / 2.0, top + groupHeight / 2);
    // Moving the origin to the centre of the group and back makes the scale work about that
    // centre; without it the logo would drift away from the top left corner as it grows.
    p.translate(groupCentre);
    p.scale(frame.logoScale, frame.logoScale);
    p.translate(-groupCentre);
    QRadialGradient halo(logoCentre, logoSide);
    halo.setColorAt(0, AppColors::withOpacity(white, 0.15 * frame.glow));
    halo.setColorAt(1, AppColors::withOpacity(white, 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(logoCentre, logoSide, logoSide);
    p.setBrush(AppColors::withOpacity(white, 0.08));
    p.setPen(QPen(AppColors::withOpacity(white, 0.18), 1));
    p.drawEllipse(logoCentre, logoSide / 2, logoSide / 2);
    const QPixmap logo = authui::logo();
    if (!logo.isNull()) {
        const QSizeF fitted = QSizeF(logo.size()).scaled(QSizeF(logoSide * 0.6, logoSide * 0.6), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(logoCentre - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), logo,
                     QRectF(logo.rect()));
    }
    QFont name = AppText::displayLg().font;
    name.setPixelSize(36);
    name.setWeight(QFont::Bold);
    p.setFont(name);
    p.setPen(white);
    const qreal nameTop = top + logoSide + 20;
    p.drawText(QRectF(0, nameTop, width(), 44), Qt::AlignCenter, QStringLiteral("Lorvane"));
    p.fillRect(QRectF(width() / 2.0 - 24, nameTop + 44 + 12, 48, 2), AppColors::withOpacity(white, 0.35));
    p.restore();

    const qreal featureTop = top + groupHeight + 40;
    QFont label = AppText::bodyLg().font;
    label.setWeight(QFont::Medium);
    for (int i = 0; i < 6; ++i) {
        const qreal opacity = frame.featureOpacities[i];
        if (opacity <= 0)
            continue;
        p.save();
        p.setOpacity(opacity);
        const QRectF iconBox(width() / 2.0 - 16, featureTop, 32, 32);
        authui::icon(kFeatures[i].icon, AppColors::withOpacity(white, 0.9)).paint(&p, iconBox.toRect());
        p.setFont(label);
        p.setPen(white);
        p.drawText(QRectF(0, featureTop + 42, width(), 22), Qt::AlignCenter, QString::fromUtf8(kFeatures[i].label));
        p.restore();
    }
}

}  // namespace lorvane
