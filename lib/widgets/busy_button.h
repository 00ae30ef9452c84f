#pragma once

#include <QIcon>
#include <QPushButton>

class QTimer;

namespace lorvane {

// A button that, while its work runs, cannot be pressed and shows a turning
// arc instead of its label: a ring in the colour of the button's text, or
// (Look::Muted, the administrator's and operator's forms) a slightly larger
// one in the theme's muted colour, or (Look::Inline, the student, staff and
// message sheets) a small arc in the place of its icon, beside its label, in
// the colour of a disabled button's text. Kinds of button with a look of their
// own paint the arc themselves.
//
// The button that holds the keyboard focus when its work starts keeps it (a
// disabled control would hand the focus to the next one, and a screen reader
// would announce that control as if the user had moved there): it stays
// enabled but deaf to presses, and its accessible name becomes "<name>,
// working…" with the busy state set (<name> is its label unless it was named
// otherwise, as an icon-only button is). Any other busy button is simply
// disabled. Either way a notice of that name appears, which a screen reader
// speaks: the work is under way.
class BusyButton : public QPushButton {
    Q_OBJECT
    // Read by the accessible presentation of buttons (no action while busy).
    Q_PROPERTY(bool busy READ isBusy)
public:
    enum class Look { Ring, Muted, Inline };

    explicit BusyButton(const QString &label, QWidget *parent = nullptr, Look look = Look::Ring);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    void setLabel(const QString &label);
    QString label() const { return label_; }
    // The icon beside the label while no work runs (Look::Inline).
    void setIdleIcon(const QIcon &icon);

    // What a screen reader hears for `label` while the work runs.
    static QString workingName(const QString &label);

protected:
    // Where the arc's turn has got to, in degrees.
    int spinAngle() const { return angle_; }

    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void announceBusy();

    QString label_;
    QString idleName_;
    QIcon icon_;
    Look look_;
    bool busy_ = false;
    int angle_ = 0;
    QTimer *timer_;
};

}  // namespace lorvane
