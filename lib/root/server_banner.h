#pragma once

#include "lib/services/server_link.h"

#include <QFrame>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace lorvane {

// The strip above every page while the school server cannot be reached, or
// cannot reach its database: the person sees that what they do now is not
// kept. It shows once the server has
// been out of reach for kGraceMs, so the link being made at the start or a
// blip that mends itself does not flash it; it goes as soon as the server is
// back. Never shown when the records are on this computer.
// It also tells what became of a save whose answer was lost with the link:
// while the server has not said, that it is not known yet (so the person
// does not enter it twice), and once it has, "Saved" or "Not saved" until
// the person dismisses it.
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
    // A save whose outcome is not known yet.
    static QString notKnownYetTitle();
    static QString notKnownYetExplanation();
    // Beside the texts of a lost server, while saves are not known yet.
    static QString notKnownYetLine(int saves);
    static QString outcomeTitle(ServerLink::WriteOutcome outcome);
    static QString outcomeExplanation(ServerLink::WriteOutcome outcome);

private:
    void refresh();
    void reveal();
    void showTexts();
    void settled(ServerLink::WriteOutcome outcome);

    QTimer *grace_;
    QLabel *title_ = nullptr;
    QLabel *explanation_ = nullptr;
    QLabel *writes_ = nullptr;
    QLabel *server_ = nullptr;
    QPushButton *dismiss_ = nullptr;
    // The outcome to tell of the saves settled since the last dismissal: the
    // worst of them.
    std::optional<ServerLink::WriteOutcome> verdict_;
};

}  // namespace lorvane
