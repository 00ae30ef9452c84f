#pragma once

#include <QWidget>

namespace lorvane {

// The four-colour "G" mark of the Google sign-in button, 20 by 20.
class GoogleLogo : public QWidget {
    Q_OBJECT
public:
    explicit GoogleLogo(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace lorvane
