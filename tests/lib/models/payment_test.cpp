/*
 * Checks that a payment reads back as it was recorded, and that old or damaged records lose only
 * the fields they cannot supply. Each case pairs the fields to store with a Seen holding the
 * expected view. The fixture writes the fields to an embedded store in a temporary directory,
 * reads the document back as a Payment, and expectSeen() compares it with the Seen field by field,
 * money rules included. The first test builds its fields with PaymentEntry::toFields() and adds
 * what the store or gateway supplies; the second starts from raw maps and also parses them without
 * the store.
 */
#include "lib/models/payment.h"
#include "lib/models/payment_entry.h"
#include "lib/utils/money_rules.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace lorvane {
namespace {

using cloud::Value;
using cloud::ValueMap;

// What a reader sees of one stored payment, field by field; none for a field
// the record does not hold.
struct Seen {
    // Not optional, unlike the texts below: a record with a null or missing student id is expected
    // to read as an empty string.
    QString studentId;
    // An optional keeps a field that is absent apart from one stored empty: the cash case expects
    // templateId "" while the imported row expects none.
    std::optional<QString> studentName;
    std::optional<QString> className;
    std::optional<QString> templateId;
    // Zero is also the expected reading of an amount that is missing, null or stored as text.
    double amount = 0;
    std::optional<QString> method;
    std::optional<QString> status;
    std::optional<QString> reference;
    std::optional<QString> transactionId;
    std::optional<QString> receiptNumber;
    std::optional<QString> chequeNumber;
    std::optional<QString> bankName;
    std::optional<QString> mobileNumber;
    std::optional<QString> notes;
    // Says only that a moment is present, because a server timestamp cannot be known before the
    // write.
    bool dated = false;
    std::optional<QDateTime> takenAt;  // only where the record names one
    // The recorder's name where the record has one, otherwise the recorder's id, and none when it
    // has neither.
    std::optional<QString> recorder;
    // The money rules' reading of it.
    bool counted = true;
    // The reference the money rules pick, with outer blanks trimmed; it stays empty when no field
    // of the record can serve as one.
    QString shownReference;
};

// The EXPECT checks carry on after a mismatch, so one run reports each field that differs, and the
// caller's SCOPED_TRACE tells which case it was.
void expectSeen(const Payment &payment, const Seen &seen)
{
    EXPECT_EQ(payment.studentId, seen.studentId);
    EXPECT_EQ(payment.studentName, seen.studentName);
    EXPECT_EQ(payment.className, seen.className);
    EXPECT_EQ(payment.templateId, seen.templateId);
    EXPECT_DOUBLE_EQ(payment.amount, seen.amount);
    EXPECT_EQ(payment.method, seen.method);
    EXPECT_EQ(payment.status, seen.status);
    EXPECT_EQ(payment.reference, seen.reference);
    EXPECT_EQ(payment.transactionId, seen.transactionId);
    EXPECT_EQ(payment.receiptNumber, seen.receiptNumber);
    EXPECT_EQ(payment.chequeNumber, seen.chequeNumber);
    EXPECT_EQ(payment.bankName, seen.bankName);
    EXPECT_EQ(payment.mobileNumber, seen.mobileNumber);
    EXPECT_EQ(payment.notes, seen.notes);
    EXPECT_EQ(payment.createdAt.has_value(), seen.dated);
    EXPECT_EQ(payment.createdAtLocal().has_value(), seen.dated);
    // The assertion guards the dereference below it. A fatal failure returns from this helper
    // alone, so the calling test goes on to its next case.
    if (seen.takenAt) {
        ASSERT_TRUE(payment.createdAtLocal());
        EXPECT_EQ(*payment.createdAtLocal(), *seen.takenAt);
        // QDateTime equality compares moments, so the same instant held in UTC would pass the
        // check above; the time spec has to be checked on its own.
        EXPECT_EQ(payment.createdAtLocal()->timeSpec(), Qt::LocalTime);
    }
    EXPECT_EQ(payment.recorder(), seen.recorder);
    EXPECT_EQ(money::isCountedPayment(payment), seen.counted);
    EXPECT_EQ(money::paymentReference(payment), seen.shownReference);
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty store in
// its own directory.
class PaymentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on with a
        // null db_.
        ASSERT_TRUE(dir_.isValid());
        store_ = cloud::EmbeddedStore::open({dir_.filePath(QStringLiteral("cloud.db")), {}, nullptr});
        db_ = store_->server();
    }

    // The record as stored and as the store hands it back.
    Payment storedAndRead(const QString &id, const ValueMap &fields)
    {
        // Collection and document names alternate: payment "old" is stored at
        // schools/s1/payments/old.
        const cloud::DocumentPath path({QStringLiteral("schools"), QStringLiteral("s1"), QStringLiteral("payments"), id});
        // The write is awaited before the read starts, so the snapshot is sure to hold the fields
        // just stored.
        test::await(db_->set(path, fields));
        return Payment::from(FirestoreDoc::fromSnapshot(test::await(db_->get(path))));
    }

    // Declared first and so destroyed last: the database handles below are released before the
    // directory and its file are removed.
    QTemporaryDir dir_;
    std::shared_ptr<cloud::EmbeddedStore> store_;
    std::shared_ptr<cloud::Database> db_;
};

// Fills in the three fields that all cases share. The others keep PaymentEntry's defaults, and the
// online case leans on that for noTemplate.
PaymentEntry by(const QString &studentId, const QString &name, const QString &className)
{
    PaymentEntry entry;
    entry.studentId = studentId;
    entry.studentName = name;
    entry.className = className;
    return entry;
}

// Each way a payment is recorded, written by PaymentEntry::toFields() with
// what the store adds, and read back: a reader sees what the form took.
TEST_F(PaymentTest, EachKindOfPaymentReadsBackAsRecorded)
{
    // Without a time zone this is local time, so the comparison with createdAtLocal() holds in
    // whatever zone the test runs.
    const QDateTime march(QDate(2026, 3, 14), QTime(9, 30));
    struct Case {
        const char *kind;
        PaymentEntry entry;
        ValueMap added;  // what the store or the gateway adds to the form's fields
        Seen seen;
    };
    QList<Case> cases;
    {
        PaymentEntry p = by(QStringLiteral("stu1"), QStringLiteral("Kofi Boateng"), QStringLiteral("JHS 2"));
        // EmptyText writes the field as "", so the reader sees an empty templateId and not a
        // missing one.
        p.noTemplate = PaymentEntry::NoTemplate::EmptyText;  // the administrator's form
        p.amount = qint64(200);
        p.method = QStringLiteral("cash");
        p.receiptNumber = QStringLiteral("RCP-00101");
        p.recordedBy = QStringLiteral("uid-9");
        p.recordedByName = QStringLiteral("Mrs Owusu");
        // The store puts its own time in place of serverTimestamp() on writing, hence dated is set
        // but takenAt is not. With no reference on the entry, the receipt number is the one shown.
        cases.append({"cash with a receipt", p, {{"status", "verified"}, {"createdAt", Value::serverTimestamp()}},
                      Seen{.studentId = "stu1", .studentName = "Kofi Boateng", .className = "JHS 2",
                           .templateId = "", .amount = 200, .method = "cash", .status = "verified",
                           .receiptNumber = "RCP-00101", .dated = true, .recorder = "Mrs Owusu",
                           .shownReference = "RCP-00101"}});
    }
    {
        PaymentEntry p = by(QStringLiteral("stu2"), QStringLiteral("Ama Mensah"), QStringLiteral("Primary 3"));
        p.templateId = QStringLiteral("tuition");  // the accountant's sheet
        p.amount = 450.5;
        p.method = QStringLiteral("mobile_money");
        // The blanks are stored and read back untouched; only the money rules trim them, giving
        // "MM-881" as the shown reference.
        p.reference = QStringLiteral("  MM-881 ");
        cases.append({"mobile money", p, {{"status", "verified"}, {"createdAt", Value::serverTimestamp()}},
                      Seen{.studentId = "stu2", .studentName = "Ama Mensah", .className = "Primary 3",
                           .templateId = "tuition", .amount = 450.5, .method = "mobile_money", .status = "verified",
                           .reference = "  MM-881 ", .dated = true, .shownReference = "MM-881"}});
    }
    {
        // noTemplate keeps its default here, and the reader is expected to find no templateId at
        // all.
        PaymentEntry p = by(QStringLiteral("stu3"), QStringLiteral("Esi Owusu"), QStringLiteral("JHS 1"));
        p.amount = 75.25;
        p.method = QStringLiteral("online");
        p.reference = QString();  // an empty reference gives way to the gateway's
        p.transactionId = QStringLiteral("GW-5521");
        p.mobileNumber = QStringLiteral("0241234567");
        // A pending payment is not counted. Its createdAt is a fixed moment, so the value itself
        // can be checked as well as its presence.
        cases.append({"online, awaiting the gateway", p, {{"status", "pending"}, {"createdAt", march}},
                      Seen{.studentId = "stu3", .studentName = "Esi Owusu", .className = "JHS 1", .amount = 75.25,
                           .method = "online", .status = "pending", .reference = "", .transactionId = "GW-5521",
                           .mobileNumber = "0241234567", .dated = true, .takenAt = march, .counted = false,
                           .shownReference = "GW-5521"}});
    }
    {
        PaymentEntry p = by(QStringLiteral("stu4"), QStringLiteral("Yaw Asante"), QStringLiteral("Basic 2"));
        p.noTemplate = PaymentEntry::NoTemplate::Omitted;  // a row of the cash spreadsheet
        p.amount = 30.0;
        p.method = QStringLiteral("cash");
        p.reference = QStringLiteral("R-7");
        p.notes = QStringLiteral("Imported from Excel");
        // The entry supplies the date itself: the added fields hold just a status, yet the record
        // must read back as dated 14 March, 09:30.
        p.takenAt = march;
        cases.append({"imported cash", p, {{"status", "verified"}},
                      Seen{.studentId = "stu4", .studentName = "Yaw Asante", .className = "Basic 2", .amount = 30,
                           .method = "cash", .status = "verified", .reference = "R-7", .notes = "Imported from Excel",
                           .dated = true, .takenAt = march, .shownReference = "R-7"}});
    }
    {
        PaymentEntry p = by(QStringLiteral("stu5"), QStringLiteral("Abena Ofori"), QStringLiteral("JHS 3"));
        p.noTemplate = PaymentEntry::NoTemplate::EmptyText;
        p.amount = qint64(120);
        p.method = QStringLiteral("cheque");
        p.chequeNumber = QStringLiteral("000123");
        p.bankName = QStringLiteral("Stanbic Bank");
        // With no name stored, recorder() falls back to the id "uid-7". The failed status keeps
        // the payment out of the count, and the cheque number stands in as the shown reference.
        p.recordedBy = QStringLiteral("uid-7");  // the name was never kept
        cases.append({"cheque, recorder without a name", p, {{"status", "failed"}},
                      Seen{.studentId = "stu5", .studentName = "Abena Ofori", .className = "JHS 3",
                           .templateId = "", .amount = 120, .method = "cheque", .status = "failed",
                           .chequeNumber = "000123", .bankName = "Stanbic Bank", .recorder = "uid-7",
                           .counted = false, .shownReference = "000123"}});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ValueMap fields = c.entry.toFields();
        for (auto it = c.added.cbegin(); it != c.added.cend(); ++it)
            fields.insert(it.key(), it.value());
        // The document id is made from the case name, so each case has its own record: "online,
        // awaiting the gateway" becomes "online-awaiting-the-gateway".
        const Payment read = storedAndRead(QString::fromLatin1(c.kind).replace(u' ', u'-').remove(u','), fields);
        EXPECT_FALSE(read.id.isEmpty());
        // Entries hold the amount as a whole number (200) or a fraction (450.5); both must come
        // back as the same double.
        EXPECT_DOUBLE_EQ(read.amount, c.entry.amountValue());
        expectSeen(read, c.seen);
    }
}

// Records from before a field was kept, or damaged, read as missing fields,
// never as another field's value: text is not a number, nor a date a moment.
TEST_F(PaymentTest, OldAndOddRecordsReadWithoutTheFieldsTheyLack)
{
    // A record with no usable status still counts as a payment, so counted stays true throughout.
    // In the second case the receipt number "  " is kept as read, but the shown reference passes
    // over it to " CHQ-9 " and trims that to "CHQ-9". In the third, the texts "200" and
    // "2025-03-05" are not converted: the amount reads as 0 and the payment as undated.
    const struct {
        const char *kind;
        ValueMap stored;
        Seen seen;
    } cases[] = {
        {"before statuses and dates were kept",
         {{"studentId", "stu1"}, {"amount", 50.0}, {"method", "cash"}},
         Seen{.studentId = "stu1", .amount = 50, .method = "cash"}},
        {"nulls and numbers where text belongs",
         {{"studentId", Value()}, {"studentName", Value()}, {"className", qint64(3)}, {"amount", Value()},
          {"status", qint64(1)}, {"reference", qint64(42)}, {"receiptNumber", "  "}, {"chequeNumber", " CHQ-9 "},
          {"recordedByName", Value()}, {"recordedBy", "uid-2"}},
         Seen{.receiptNumber = "  ", .chequeNumber = " CHQ-9 ", .recorder = "uid-2", .shownReference = "CHQ-9"}},
        {"text where a number and a moment belong",
         {{"amount", "200"}, {"createdAt", "2025-03-05"}, {"status", "verified"}, {"templateId", Value()}},
         Seen{.status = "verified"}},
        {"an empty record", {}, Seen{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // All cases share one id, so set() has to replace the whole document; otherwise the empty
        // record would still show the status of the case before it.
        expectSeen(storedAndRead(QStringLiteral("old"), c.stored), c.seen);
        // The same map parsed directly must give the same view, which separates a parsing error
        // from one made by the store.
        expectSeen(Payment::from(QStringLiteral("old"), c.stored), c.seen);
    }
}

}  // namespace
}  // namespace lorvane
