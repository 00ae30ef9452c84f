#pragma once

#include "platform/cloud/listener_registration.h"
#include "platform/cloud/snapshot.h"
#include "platform/cloud/value.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class GroupService;

namespace central_admin {
class CampusFeed;

// Adds one item to the organisation's fee structure.
class AddFeeSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 120;

    AddFeeSheet(GroupService &groups, const QString &orgId, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return name_; }
    QLineEdit *amountField() const { return amount_; }
    QComboBox *categoryBox() const { return category_; }
    QComboBox *termBox() const { return term_; }
    QPushButton *saveButton() const { return save_; }
    QString errorText() const;

signals:
    void saved();

private:
    void save();
    void showError(const QString &text);

    GroupService &groups_;
    QString orgId_;
    QLabel *error_;
    QLineEdit *name_;
    QLineEdit *amount_;
    QComboBox *category_;
    QComboBox *term_;
    QPushButton *save_;
};

}  // namespace central_admin

// The organisation's own fee items: a template that bills nobody until an item
// is pushed, as one campus-level fee record per campus.
class CentralAdminFeeStructureScreen : public QWidget {
    Q_OBJECT
public:
    explicit CentralAdminFeeStructureScreen(GroupService &groups, QWidget *parent = nullptr);

    QPushButton *addButton() const { return add_; }
    bool isPushing() const { return pushing_; }
    // Opens the add sheet over the window.
    void showAddSheet();

private:
    void follow();
    void rebuild();
    void pushFee(const cloud::ValueMap &item);
    void deleteFee(const QString &itemId);

    GroupService &groups_;
    central_admin::CampusFeed *feed_;
    QString orgId_;
    QVBoxLayout *list_;
    QPushButton *add_;
    QList<cloud::DocumentSnapshot> items_;
    cloud::ListenerRegistration listener_;
    bool pushing_ = false;
};

}  // namespace lorvane
