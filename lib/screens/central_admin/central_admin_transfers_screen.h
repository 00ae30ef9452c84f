#pragma once

#include "lib/models/transfer_model.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

namespace central_admin {

// The details of one transfer, with accept and cancel for a central
// administrator while it is pending.
class TransferDetail : public QWidget {
    Q_OBJECT
public:
    explicit TransferDetail(const TransferModel &transfer, QWidget *parent = nullptr);

    // The value of the line `label`, or none when the line is not shown.
    std::optional<QString> lineValue(const QString &label) const;
    QPushButton *acceptButton() const { return accept_; }
    QPushButton *cancelButton() const { return cancel_; }
    QString errorText() const;

    // The transfer as shown now: the pane follows the stored record.
    const TransferModel &transfer() const { return transfer_; }

private:
    void showLines();
    void refreshActions();
    void act(bool accept);

    TransferModel transfer_;
    QVBoxLayout *lines_;
    cloud::ListenerRegistration listener_;
    QLabel *error_;
    QWidget *actions_;
    QPushButton *accept_;
    QPushButton *cancel_;
    bool busy_ = false;
};

}  // namespace central_admin

// The organisation's transfers, newest first, of one status or all; the
// selected one's details beside the list on wide windows.
class CentralAdminTransfersScreen : public QWidget {
    Q_OBJECT
public:
    explicit CentralAdminTransfersScreen(QWidget *parent = nullptr);

    QComboBox *statusFilter() const { return filter_; }
    QPushButton *newTransferButton() const { return newTransfer_; }
    // The transfers listed, in order.
    QList<TransferModel> shownTransfers() const { return transfers_; }
    std::optional<TransferModel> selected() const { return selected_; }
    void select(const QString &transferId);
    // The detail pane shown, if any.
    central_admin::TransferDetail *detail() const { return detail_; }
    QString emptyText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void rebuildList();
    void rebuildDetail();
    bool wide() const;

    QString orgId_;
    bool started_ = false;
    std::optional<TransferStatus> status_;
    std::optional<TransferModel> selected_;
    QList<TransferModel> transfers_;
    bool arrived_ = false;
    cloud::ListenerRegistration listener_;
    QHBoxLayout *root_;
    QWidget *listPane_;
    QComboBox *filter_;
    QPushButton *newTransfer_;
    QStackedWidget *listStack_;
    QVBoxLayout *rows_;
    QLabel *empty_;
    QWidget *divider_;
    QPointer<central_admin::TransferDetail> detail_;
    bool lastWide_ = false;
};

}  // namespace lorvane
