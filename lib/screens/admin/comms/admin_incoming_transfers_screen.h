#pragma once

#include "lib/models/transfer_model.h"
#include "platform/cloud/listener_registration.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace lorvane {

class TopBar;

namespace comms {
class ClickableRow;
}

// One transfer into the school, expandable to its details with "Accept" and
// "Reject".
class IncomingTile : public QWidget {
    Q_OBJECT
public:
    explicit IncomingTile(const TransferModel &transfer, QWidget *parent = nullptr);
    void setTransfer(const TransferModel &transfer);
    const TransferModel &transfer() const { return transfer_; }
    bool isBusy() const { return busy_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void setBusy(bool busy);

signals:
    void acceptRequested();
    void rejectRequested();

private:
    void refresh();

    TransferModel transfer_;
    bool busy_ = false;
    bool expanded_ = false;
    comms::ClickableRow *header_;
    QLabel *title_;
    QLabel *subtitle_;
    QLabel *chevron_;
    QWidget *spinner_;
    QWidget *details_;
    QVBoxLayout *detailLines_;
    QPushButton *accept_;
    QPushButton *reject_;
};

// One transfer out of the school with its status; a pending one can be cancelled.
class OutgoingTile : public QWidget {
    Q_OBJECT
public:
    explicit OutgoingTile(const TransferModel &transfer, QWidget *parent = nullptr);
    void setTransfer(const TransferModel &transfer);
    const TransferModel &transfer() const { return transfer_; }
    bool isBusy() const { return busy_; }
    void setBusy(bool busy);

    static QString statusLabel(TransferStatus status);

signals:
    void cancelRequested();

private:
    void refresh();

    TransferModel transfer_;
    bool busy_ = false;
    QLabel *title_;
    QLabel *subtitle_;
    QPushButton *cancel_;
    QWidget *spinner_;
};

// The live list of the transfers into the school (pending ones) or out of it
// (all of them), newest first. Tiles keep their state while their transfer
// stays listed. Also serves as the outgoing list (OutgoingList: Direction::Outgoing).
class IncomingList : public QWidget {
    Q_OBJECT
public:
    enum class Direction { Incoming, Outgoing };
    IncomingList(Direction direction, const QString &schoolId, QWidget *parent = nullptr);
    ~IncomingList() override;

    Direction direction() const { return direction_; }
    QList<QWidget *> tiles() const;

private:
    void showTransfers(const QList<TransferModel> &transfers);
    QWidget *tileFor(const TransferModel &transfer);
    void accept(IncomingTile *tile);
    void askReject(IncomingTile *tile);
    void reject(IncomingTile *tile, const QString &reason);
    void cancel(OutgoingTile *tile);
    void report(const QString &text, bool failed);

    Direction direction_;
    QStackedWidget *pages_;
    QLabel *empty_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    QHash<QString, QPointer<QWidget>> tiles_;
    cloud::ListenerRegistration listener_;
};

// The administrator's transfers page, pushed from the dashboard: the transfers
// into the school to accept or reject, and the school's own ones to follow or
// cancel. The school is the signed-in administrator's.
class AdminIncomingTransfersScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminIncomingTransfersScreen(QWidget *parent = nullptr);
    ~AdminIncomingTransfersScreen() override;

    QTabBar *tabBar() const { return tabs_; }
    // The list of the tab in view; only that one is built.
    IncomingList *currentList() const { return list_; }

private:
    void showTab(int index);

    QString schoolId_;
    TopBar *topBar_;
    QTabBar *tabs_;
    QWidget *body_;
    QPointer<IncomingList> list_;
};

}  // namespace lorvane
