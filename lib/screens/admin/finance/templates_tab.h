#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include <QDialog>
class QGridLayout;
class QPushButton;
class QStackedWidget;

namespace lorvane::academics {
class IconBusyButton;
}

namespace lorvane {
class AcademicsService;
class FinanceService;
}

namespace lorvane::finance {

// The finance console's fee templates: two cards to a row, each with "Assign
// to Class", "Edit" and "Delete"; "+" for a new template and "Load Standard
// Templates" for the standard set.
class TemplatesTab : public QWidget {
    Q_OBJECT
public:
    TemplatesTab(FinanceService &finance, AcademicsService &academics, const QString &schoolId,
                 QWidget *parent = nullptr);

    // The seeding button on show: the centred one of the empty list, else the
    // floating one.
    academics::IconBusyButton *seedButton() const;
    QPushButton *addButton() const { return add_; }
    bool isSeeding() const { return seeding_; }
    // The delete question on show, if any.
    QDialog *deleteDialog() const { return confirm_; }

    void showTemplateSheet(const std::optional<FirestoreDoc> &feeTemplate);
    void showAssignSheet(const FirestoreDoc &feeTemplate);
    void seedStandardTemplates();
    void confirmDelete(const QString &templateId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    QWidget *templateCard(const FirestoreDoc &doc, QWidget *parent);
    void setSeeding(bool seeding);
    void placeFloating();

    FinanceService &finance_;
    AcademicsService &academics_;
    QString schoolId_;
    cloud::ListenerRegistration listener_;
    std::optional<QList<FirestoreDoc>> templates_;
    bool seeding_ = false;
    QStackedWidget *area_;
    QWidget *gridHost_;
    QGridLayout *grid_;
    academics::IconBusyButton *emptySeed_;
    academics::IconBusyButton *floatingSeed_;
    QPushButton *add_;
    QPointer<QDialog> confirm_;
};

}  // namespace lorvane::finance
