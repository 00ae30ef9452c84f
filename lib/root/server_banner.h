#pragma once

#include <QFrame>

class QLabel;

namespace lorvane {

// The strip above every page while the school server cannot be reached: the
// person sees at once that what they do now is not kept. Hidden while the
// server is reachable and whenever the records are on this computer.
class ServerBanner : public QFrame {
    Q_OBJECT
public:
    explicit ServerBanner(QWidget *parent = nullptr);

    static QString title();
    static QString explanation();

private:
    void refresh();
};

}  // namespace lorvane
