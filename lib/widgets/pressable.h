#pragma once

#include "lib/widgets/accessible_controls.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <utility>

namespace lorvane {

// A card or row that acts as one button: a left click released inside it, or
// Return, Enter or Space while it has the focus, runs `onPress`; a release
// dragged outside it does nothing. Buttons laid on it keep their own clicks.
// Every such card of the program is one of these, so that they all answer the
// same keys and carry the mark the screen reader presents as a button. `Base`
// is QFrame for a card, QWidget for a row that draws no frame.
template <class Base>
class Pressable : public Base {
public:
    explicit Pressable(std::function<void()> onPress = {}, QWidget *parent = nullptr)
        : Base(parent), onPress_(std::move(onPress))
    {
        this->setProperty(kPressable, true);
        this->setCursor(Qt::PointingHandCursor);
        this->setFocusPolicy(Qt::StrongFocus);
    }
    // For a card whose action is known only after it is made.
    void setOnPress(std::function<void()> onPress) { onPress_ = std::move(onPress); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onPress_ && event->button() == Qt::LeftButton && this->rect().contains(event->position().toPoint()))
            onPress_();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if (onPress_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space))
            onPress_();
        else
            Base::keyPressEvent(event);
    }

private:
    std::function<void()> onPress_;
};

using PressableFrame = Pressable<QFrame>;
using PressableRow = Pressable<QWidget>;

}  // namespace lorvane
