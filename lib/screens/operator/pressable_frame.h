#pragma once

#include "lib/widgets/accessible_controls.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>

#include <functional>
#include <utility>

namespace lorvane::op {

// A frame that acts as one button: a left click released inside it, or Return,
// Enter or Space while it has the focus, runs `onPress`. Buttons laid on it
// keep their own clicks.
class PressableFrame : public QFrame {
public:
    PressableFrame(std::function<void()> onPress, QWidget *parent) : QFrame(parent), onPress_(std::move(onPress))
    {
        setProperty(kPressable, true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onPress_();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            onPress_();
        else
            QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> onPress_;
};

}  // namespace lorvane::op
