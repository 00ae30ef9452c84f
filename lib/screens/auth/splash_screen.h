#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QWidget>

class QTimer;

namespace lorvane {

// The first screen: a fixed 21-second presentation of the product, then, 300 ms
// after its end, "/legal" when the legal terms have not been accepted on this
// machine, else "/welcome". It waits for nothing else and cannot be skipped.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 21000;
    static constexpr int kNavigationDelayMs = kDurationMs + 300;

    // The animated values at one moment of the run.
    struct Frame {
        qreal logoScale = 0.85;
        qreal logoOpacity = 0;
        qreal glow = 0.2;
        qreal loadingProgress = 0;
        qreal footerOpacity = 0;
        QList<qreal> featureOpacities = QList<qreal>(6, 0.0);
    };
    // The frame `elapsedMs` after the start (clamped to the run).
    static Frame frameAt(qint64 elapsedMs);
    // A moment's place on the run's 0-to-1 scale: whole milliseconds / 21000.
    static qreal fraction(qint64 milliseconds);

    explicit SplashScreen(QWidget *parent = nullptr);
    ~SplashScreen() override;

    // Tests run the whole timeline faster: 0.001 plays it in 21 ms. Applies to
    // screens created afterwards; 1 is real time.
    static void setTimeScaleForTests(qreal scale);

    // Where the run stands, in milliseconds of the 21-second timeline.
    qint64 elapsedMs() const;
    // Stops the animation at one moment (pictures of a frame); the navigation
    // still follows its own delay.
    void freezeAt(qint64 elapsedMs);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void leave();

    qreal timeScale_;
    QElapsedTimer clock_;
    QTimer *ticker_;
    std::optional<qint64> frozenAt_;
};

}  // namespace lorvane
