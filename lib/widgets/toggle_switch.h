#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace lorvane {

// An on/off switch (track and sliding thumb) following the theme's colours.
// Give it an accessible name: it has no text of its own.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &accessibleName, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {52, 32}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateThumb();

    qreal position_ = 0;  // 0 off … 1 on
    QVariantAnimation *animation_;
};

}  // namespace lorvane
