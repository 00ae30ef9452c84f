#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <QDialog>
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

class PeopleService;

// The Staff tab: every staff profile of the school, newest first, as cards
// with edit and delete, and the buttons that enrol a new member and import
// many from a spreadsheet.
class StaffTab : public QWidget {
    Q_OBJECT
public:
    StaffTab(PeopleService &people, const QString &schoolId, QWidget *parent = nullptr);

    // None while the first list is awaited.
    const std::optional<QList<FirestoreDoc>> &profiles() const { return profiles_; }
    QToolButton *addButton() const { return addButton_; }
    QToolButton *importButton() const { return importButton_; }
    // Whether cards of the list are still to come (they are made a few at a time).
    bool isFillingCards() const;
    // The open removal question, if any.
    QDialog *confirmDialog() const { return confirm_; }

    void openStaffSheet(const std::optional<FirestoreDoc> &profile);
    void openImportSheet();
    void confirmDelete(const FirestoreDoc &profile);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *profileCard(const FirestoreDoc &profile, QWidget *parent);
    void placeButtons();

    PeopleService &people_;
    QString schoolId_;
    cloud::ListenerRegistration listener_;
    std::optional<QList<FirestoreDoc>> profiles_;
    QScrollArea *scroll_;
    QWidget *list_ = nullptr;
    QToolButton *importButton_;
    QToolButton *addButton_;
    QPointer<QDialog> confirm_;
};

}  // namespace lorvane
