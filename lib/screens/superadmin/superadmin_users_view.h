#pragma once

#include "lib/screens/superadmin/superadmin_users_model.h"

#include <QListView>
#include <QPointer>

namespace lorvane {

// The school cards of the user management page, painted row by row.
//
// A click on a painted button runs its action; a click elsewhere on a row runs
// the row's own action (open the account, open or close the card). By keyboard
// the arrows Up and Down move between rows, Left and Right move between the
// current row's buttons, Enter or Space runs the chosen button or the row's own
// action, and the menu key (or Shift+F10) lists every action of the row.
class SuperAdminUsersView : public QListView {
    Q_OBJECT
public:
    using Action = SuperAdminUsersModel::Action;

    explicit SuperAdminUsersView(SuperAdminUsersModel *model, QWidget *parent = nullptr);

    SuperAdminUsersModel *usersModel() const { return model_; }
    // Where a row's button is drawn, in the viewport; empty when the row has none.
    QRect buttonRect(const QModelIndex &index, Action action) const;
    // The current row's button chosen by keyboard, or -1 for the row itself.
    int focusedButton() const { return focusedButton_; }

    static int rowHeight(SuperAdminUsersModel::Kind kind, bool withAccount, bool lastInCard);

signals:
    void actionTriggered(int row, lorvane::SuperAdminUsersModel::Action action);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = QList<int>()) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void trigger(int row, Action action);
    void showActionMenu(const QModelIndex &index, const QPoint &globalPos);

    SuperAdminUsersModel *model_;
    int focusedButton_ = -1;
};

}  // namespace lorvane
