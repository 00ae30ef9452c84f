#pragma once

#include "lib/screens/shared/family/family_kit.h"
#include "lib/services/student_data_service.h"
#include "lib/utils/document_export/document_export.h"

class QPushButton;

namespace lorvane {

class EarlierSchoolFees;
class FeePosition;
class PaymentLinkButton;
class SchoolSettingsService;

// The shown student's fee position, read only: the outstanding balance with
// the totals and the share paid, the fee schedule, the term bills and the
// payment history. For a parent also the payment-link request, a receipt per
// verified payment, and what a child who moved left at each earlier
// school: its open fees and its receipts, under that school's name.
class FeesView : public family::FamilyScreen {
    Q_OBJECT
public:
    enum class Face { Loading, Empty, NotLinked, Fees };
    Face face() const { return face_; }

    // Fee records grouped by year and term, in the order of their first record.
    // A record that stores no year or term takes those of its due day, else
    // of the day it was made.
    struct TermBill {
        QString year;  // "—" when neither stored nor known from a day
        QString term;  // "—" when neither stored nor known from a day
        QList<FirestoreDoc> fees;
    };
    static QList<TermBill> termBills(const QList<FirestoreDoc> &fees);
    // The bill's row title: "Term 1 · 2025/2026".
    static QString billTitle(const TermBill &bill);
    // What was paid on the bill's fee records (`paid`, or the older `amountPaid`).
    static double paidFor(const TermBill &bill);

    // Parent: the button while money is owed, else nullptr.
    PaymentLinkButton *paymentLink() const;
    FeePosition *position() const { return fees_; }
    // Parent: the shown child's earlier schools, most recent first.
    const QList<EarlierSchoolFees *> &earlierSchools() const { return earlier_; }
    // Opens the preview of a bill or (parent) a verified payment's receipt.
    void previewBill(const TermBill &bill);
    void previewReceipt(const FirestoreDoc &payment);
    void previewReceipt(const FirestoreDoc &payment, const SchoolLetterhead &letterhead);

protected:
    struct Config {
        Texts texts;
        QString emptyHint;
    };
    FeesView(FamilyRole role, SchoolSettingsService &settings, Config config, bool asPage, QWidget *parent);

    void rebuild() override;

private:
    void followSchool(const QString &schoolId);
    void followEarlier(const QList<EarlierRecord> &records);
    QWidget *earlierSection(const EarlierSchoolFees &earlier);
    void buildBody();
    QWidget *balanceCards(const FeeBalance &balance);
    QWidget *feeRow(const FirestoreDoc &fee);
    QWidget *paymentRow(const FirestoreDoc &payment, const SchoolLetterhead *letterhead = nullptr);
    QWidget *billRow(const TermBill &bill);
    QString childName() const;
    QString childClass() const;

    SchoolSettingsService &settings_;
    Config config_;
    Face face_ = Face::Loading;
    FeePosition *fees_;
    PaymentLinkButton *link_ = nullptr;
    QList<EarlierSchoolFees *> earlier_;
    QString letterheadSchool_;
    SchoolLetterhead letterhead_;
    cloud::ListenerRegistration schoolListener_;
};

}  // namespace lorvane
