#pragma once

#include <QFrame>

class QLabel;
class QTimer;

namespace lorvane {

// The strip above every page while the school server cannot be reached, or
// cannot reach its database: the person sees that what they do now is not
// kept. It shows once the server has
// been out of reach for kGraceMs, so the link being made at the start or a
// blip that mends itself does not flash it; it goes as soon as the server is
// back. Never shown when the records are on this computer.
class ServerBanner : public QFrame {
    Q_OBJECT
public:
    static constexpr int kGraceMs = 1000;

    explicit ServerBanner(QWidget *parent = nullptr);

    static QString title();
    static QString explanation();
    // While the server is there but its database is not.
    static QString storeTitle();
    static QString storeExplanation();
    // Which of the server's addresses is in use (or being tried): with
    // several replicas, the person telling whoever runs them can say which.
    static QString serverInUse(const QString &address);

private:
    void refresh();
    void reveal();
    void showTexts();

    QTimer *grace_;
    QLabel *title_ = nullptr;
    QLabel *explanation_ = nullptr;
    QLabel *server_ = nullptr;
};

}  // namespace lorvane
