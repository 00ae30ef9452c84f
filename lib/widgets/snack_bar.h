#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace lorvane {

// The floating message bar at the bottom of a window: a short message (the
// outcome of an action, or the text of its failure), optionally with one
// action. A new message replaces the one showing; it hides itself after a while.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Info, Success, Error };
    struct Options {
        Kind kind = Kind::Info;
        int durationMs = 4000;
        QString actionLabel;
        std::function<void()> action;
    };

    static SnackBar *showMessage(QWidget *anchor, const QString &text, const Options &options);
    static SnackBar *showMessage(QWidget *anchor, const QString &text) { return showMessage(anchor, text, Options{}); }
    // The bar showing in the window of `anchor`, if any.
    static SnackBar *current(QWidget *anchor);

    QString text() const;
    Kind kind() const { return options_.kind; }
    QPushButton *actionButton() const { return action_; }

public slots:
    void dismiss();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SnackBar(QWidget *window, const QString &text, const Options &options);
    void place();

    Options options_;
    QWidget *window_;
    QLabel *label_;
    QPushButton *action_ = nullptr;
    QTimer *timer_;
    bool dismissed_ = false;
};

}  // namespace lorvane
