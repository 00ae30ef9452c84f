#pragma once

#include <QAbstractButton>
#include <QIcon>

namespace lorvane {

// A compact rounded control with a short label, following the theme:
//  - Choice: toggles between selected and not (class pickers, filters);
//  - Removable: shows a close mark that asks for the chip's removal;
//  - Display: shows a state only ("Personal" step chips: current or done).
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Choice, Removable, Display };

    Chip(const QString &text, Kind kind = Kind::Choice, QWidget *parent = nullptr);

    Kind kind() const { return kind_; }
    // Display chips: marks an earlier, finished step with a tick.
    void setDone(bool done);
    bool isDone() const { return done_; }
    void setLeadingIcon(const QIcon &icon);
    // Choice chips of which exactly one is selected (a filter), kept so by
    // their screen: screen readers meet them as radio buttons.
    void setOneOfSet(bool oneOfSet);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRectF removeMarkRect() const;
    bool hasLeading() const;

    Kind kind_;
    bool done_ = false;
    bool hovered_ = false;
    QIcon leading_;
};

}  // namespace lorvane
