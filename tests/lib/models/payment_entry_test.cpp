/*
 * Checks that a payment, filled in the way each form fills it, turns into exactly the fields to be
 * stored. The main test collects pairs of a PaymentEntry and its expected map, then runs
 * toFields() on each and compares keys, types and values. Small helpers supply what the cases
 * share: the student, and the fields common to the admin forms. The cases differ mainly in which
 * optional fields are set and in how a missing template is written: as null, as empty text or not
 * at all.
 */
#include "lib/models/payment_entry.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

using cloud::Value;
using cloud::ValueMap;

// Equal values of another type are a different record to a reader that
// checks types, so every stored value is compared with its type.
void expectSameFields(const ValueMap &actual, const ValueMap &expected)
{
    // Catches fields that should not be there; the loop below walks only the expected ones and
    // would miss them.
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // Leaves this helper only, not the test that called it, so the remaining cases are still
        // compared.
        ASSERT_TRUE(actual.contains(it.key()));
        EXPECT_EQ(actual.value(it.key()).type(), it.value().type());
        EXPECT_EQ(actual.value(it.key()), it.value());
    }
}

// Goes through byStudent(), so each case built on it also checks that the first and last names are
// joined into "Ama Mensah". The way of writing a missing template stays at its default, which
// stores null.
PaymentEntry ama()
{
    return PaymentEntry::byStudent(FirestoreDoc(QStringLiteral("stu1"), {{"firstName", "Ama"},
                                                                        {"lastName", "Mensah"},
                                                                        {"className", "JHS 1"}}));
}

ValueMap withAma(ValueMap fields)
{
    fields.insert("studentId", "stu1");
    fields.insert("studentName", "Ama Mensah");
    fields.insert("className", "JHS 1");
    return fields;
}

TEST(PaymentEntryTest, EachFormsPaymentTurnsIntoExactlyItsStoredFields)
{
    // The form's text is only a label for the failure trace; payment is the input and stored the
    // whole expected map, not a part of it.
    struct Case {
        const char *form;
        PaymentEntry payment;
        ValueMap stored;
    };
    QList<Case> cases;
    {
        PaymentEntry p = ama();  // the accountant's sheet, a template chosen
        p.templateId = QStringLiteral("tuition");
        p.amount = 450.0;
        p.method = QStringLiteral("mobile_money");
        p.reference = QStringLiteral("TXN-1");
        cases.append({"accountant, template", p,
                      withAma({{"templateId", "tuition"}, {"amount", 450.0}, {"method", "mobile_money"},
                               {"reference", "TXN-1"}})});
    }
    {
        PaymentEntry p = ama();  // no template and an empty reference
        p.amount = 12.5;
        p.method = QStringLiteral("cash");
        // Assigning even a null QString counts as setting the reference, so it is stored as "".
        // The admin cases never assign it, and their maps have no reference key at all.
        p.reference = QString();
        cases.append({"accountant, no template", p,
                      withAma({{"templateId", Value()}, {"amount", 12.5}, {"method", "cash"}, {"reference", ""}})});
    }
    {
        PaymentEntry p = ama();  // the new student bill keeps its note
        // A zero amount is still stored, as a double.
        p.amount = 0.0;
        p.method = QStringLiteral("cheque");
        p.reference = QStringLiteral("REC-2");
        p.notes = QStringLiteral("Second term");
        cases.append({"new bill, notes", p,
                      withAma({{"templateId", Value()}, {"amount", 0.0}, {"method", "cheque"}, {"reference", "REC-2"},
                               {"notes", "Second term"}})});
    }
    const auto admin = [](const QString &method) {
        PaymentEntry p = ama();
        // With this choice a payment without a template stores templateId as "" where the
        // accountant's cases store null.
        p.noTemplate = PaymentEntry::NoTemplate::EmptyText;
        p.method = method;
        p.recordedBy = QStringLiteral("uid-9");
        p.recordedByName = QStringLiteral("Mrs Owusu");
        return p;
    };
    const ValueMap adminFields{{"templateId", ""}, {"recordedBy", "uid-9"}, {"recordedByName", "Mrs Owusu"}};
    // Fills in the shared admin fields only where the case gives none of its own. The bank
    // transfer passes templateId "pta"; without the contains() check the insert would replace it
    // with "".
    const auto adminStored = [&](ValueMap fields) {
        for (auto it = adminFields.cbegin(); it != adminFields.cend(); ++it)
            if (!fields.contains(it.key()))
                fields.insert(it.key(), it.value());
        return withAma(fields);
    };
    {
        PaymentEntry p = admin(QStringLiteral("mobile_money"));
        // An integer amount has to stay an integer: 200 stored as 200.0 would fail the type
        // comparison, just as 99.5 has to stay a double.
        p.amount = qint64(200);
        p.transactionId = QStringLiteral("1234567890");
        p.mobileNumber = QStringLiteral("0241234567");
        cases.append({"admin, mobile money", p,
                      adminStored({{"amount", qint64(200)}, {"method", "mobile_money"}, {"transactionId", "1234567890"},
                                   {"mobileNumber", "0241234567"}})});
    }
    {
        PaymentEntry p = admin(QStringLiteral("bank_transfer"));
        p.templateId = QStringLiteral("pta");
        p.amount = 99.5;
        p.transactionId = QStringLiteral("TRF-1");
        p.bankName = QStringLiteral("GCB Bank");
        cases.append({"admin, bank transfer", p,
                      adminStored({{"templateId", "pta"}, {"amount", 99.5}, {"method", "bank_transfer"},
                                   {"transactionId", "TRF-1"}, {"bankName", "GCB Bank"}})});
    }
    {
        PaymentEntry p = admin(QStringLiteral("cheque"));
        p.amount = qint64(75);
        // Kept as text, so the leading zeros survive.
        p.chequeNumber = QStringLiteral("000123");
        p.bankName = QStringLiteral("Stanbic Bank");
        cases.append({"admin, cheque", p,
                      adminStored({{"amount", qint64(75)}, {"method", "cheque"}, {"chequeNumber", "000123"},
                                   {"bankName", "Stanbic Bank"}})});
    }
    {
        PaymentEntry p = admin(QStringLiteral("cash"));
        p.amount = qint64(5);
        p.receiptNumber = QStringLiteral("RCP-00123");
        cases.append({"admin, cash", p,
                      adminStored({{"amount", qint64(5)}, {"method", "cash"}, {"receiptNumber", "RCP-00123"}})});
    }
    {
        PaymentEntry p;  // a row of the cash spreadsheet
        p.studentId = QStringLiteral("stu2");
        p.studentName = QStringLiteral("Kofi Boateng");
        p.className = QStringLiteral("P6");
        // No templateId key may appear here, neither null nor empty, and the expected map below
        // has none. The student's fields are set by hand, without byStudent().
        p.noTemplate = PaymentEntry::NoTemplate::Omitted;
        p.amount = 30.0;
        p.method = QStringLiteral("cash");
        p.reference = QStringLiteral("R-7");
        p.notes = QStringLiteral("Imported from Excel");
        cases.append({"spreadsheet row", p,
                      {{"studentId", "stu2"}, {"studentName", "Kofi Boateng"}, {"className", "P6"}, {"amount", 30.0},
                       {"method", "cash"}, {"reference", "R-7"}, {"notes", "Imported from Excel"}}});
    }
    // Runs after all the cases are collected; the trace names the form, so one failing case is
    // told apart from the rest.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        expectSameFields(c.payment.toFields(), c.stored);
    }
}

TEST(PaymentEntryTest, StudentNameIsTrimmedWhenAPartIsMissing)
{
    const PaymentEntry p = PaymentEntry::byStudent(FirestoreDoc(QStringLiteral("s"), {{"firstName", "Esi"}}));
    // Joining "Esi" to a missing last name must not leave a space at the end.
    EXPECT_EQ(p.studentName, QStringLiteral("Esi"));
    // A null and an empty QString compare equal, so this accepts either.
    EXPECT_EQ(p.className, QString());
    // The amount is held as an integer, and amountValue() gives it as a double whatever its stored
    // type. The designated initialiser compiles only while PaymentEntry remains an aggregate.
    EXPECT_DOUBLE_EQ(PaymentEntry{.amount = qint64(3)}.amountValue(), 3.0);
}

}  // namespace
}  // namespace lorvane
