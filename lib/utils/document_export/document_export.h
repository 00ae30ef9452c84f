#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/utils/grading.h"
#include "platform/cloud/value.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace lorvane {

// The school's header on every document. No field is ever null: an empty text
// means "not given".
struct SchoolLetterhead {
    QString name = QStringLiteral("Lorvane");
    QString address;
    QString phone;
    QString email;
    QString motto;
    QString logoUrl;

    // From the school's record, or the product's own letterhead while the record
    // is still loading. Only a missing or non-text name falls back to "Lorvane".
    static SchoolLetterhead fromDoc(const std::optional<FirestoreDoc> &school);

    friend bool operator==(const SchoolLetterhead &, const SchoolLetterhead &) = default;
};

// One line of the grading scale printed under a report card.
struct GradeLegendEntry {
    QString grade;
    QString descriptor;
    QString scoreRange;
};

// The grading scale of a school level, highest grade first.
const QList<GradeLegendEntry> &gradeLegend(GradeCluster cluster);

// One period of the school day; fixed slotRecords (assembly, breaks) get no column.
struct TimetableSlot {
    bool isFixed = false;
    QString name;
    QString time;
};

// Category totals in the caller's order (a map would sort them by name).
using CategoryTotals = QList<std::pair<QString, double>>;

// One class line of the term financial report, as the finance console shows it.
struct CollectionReportLine {
    QString className;
    int students = 0;
    double expected = 0;
    double collected = 0;
    double outstanding = 0;
    int percent = 0;
};

// Fetches the bytes behind a logo address; a failed future means "no logo".
using LogoFetcher = std::function<QFuture<QByteArray>(const QString &url)>;

// The system's document builder. Every builder returns the complete bytes of one
// file and touches nothing else: no database, no screen. PDFs are laid out on a
// worker thread after the school logo has arrived, and their futures (and the
// logo's) finish on the thread that asked for them; workbooks are built at once.
class DocumentExport {
public:
    DocumentExport() = delete;

    // --- Receipts and bills ---
    // The receipt number the cashier entered (`receiptNumber`) when there is
    // one, else "RCT-", the year and month of `createdAt` and the id's start.
    static QString receiptNumberFor(const FirestoreDoc &payment);
    static QFuture<QByteArray> receiptPdf(const QString &className, const FirestoreDoc &payment,
                                          const QString &receiptNumber, const SchoolLetterhead &letterhead,
                                          const QString &studentName);
    // A stored term as people say it: "1" -> "Term 1"; other text as stored.
    static QString termText(const QString &term);
    // Each fee's line is its stored name (`feeName`, `description`, `name`,
    // then `category`); the term line names the term and the year given.
    static QFuture<QByteArray> termBillPdf(const QString &academicYear, const QString &admissionNumber,
                                           const QString &className, const QList<FirestoreDoc> &feeRecords,
                                           const SchoolLetterhead &letterhead, const QString &studentName,
                                           double amountPaid, const QString &term);

    // --- Mini statements ---
    static QFuture<QByteArray> miniStatementPdf(const QString &admissionNumber, const QString &className,
                                                const QList<FirestoreDoc> &feeRecords,
                                                const std::optional<QDateTime> &periodStart,
                                                const QList<FirestoreDoc> &payments,
                                                const SchoolLetterhead &letterhead, const QString &studentName,
                                                const std::optional<QDateTime> &periodEnd);
    static QByteArray miniStatementExcel(const QString &admissionNumber, const QString &className,
                                         const QList<FirestoreDoc> &feeRecords,
                                         const std::optional<QDateTime> &periodStart,
                                         const QList<FirestoreDoc> &payments, const QString &studentName,
                                         const std::optional<QDateTime> &periodEnd);

    // --- Income and expense reports ---
    static QFuture<QByteArray> reportPdf(const CategoryTotals &expensesByCategory, const QDateTime &start,
                                         const CategoryTotals &incomeByCategory, const QString &periodLabel,
                                         const SchoolLetterhead &letterhead, const QDateTime &end,
                                         double totalExpenses, double totalIncome);
    static QByteArray reportExcel(const CategoryTotals &expensesByCategory, const QDateTime &start,
                                  const CategoryTotals &incomeByCategory, const QString &periodLabel,
                                  const QDateTime &end, double totalExpenses, double totalIncome);

    // --- Term financial report (the console's collection report, as shown) ---
    // `selection` names the level and order of the class lines ("All classes ·
    // Collection Rate ↓ (highest first)"); `rate` is the console's rate text.
    static QFuture<QByteArray> collectionReportPdf(double expected, double collected, double outstanding,
                                                   const QString &rate, const QString &selection,
                                                   const QList<CollectionReportLine> &lines,
                                                   const SchoolLetterhead &letterhead);

    // --- Timetables (schedule: day name → slot index as text → class name → cell) ---
    static QFuture<QByteArray> timetablePdf(const QString &className, const cloud::ValueMap &schedule,
                                            const SchoolLetterhead &letterhead,
                                            const QList<TimetableSlot> &slotRecords);
    static QByteArray timetableExcel(const QString &className, const cloud::ValueMap &schedule,
                                     const QList<TimetableSlot> &slotRecords);
    static QFuture<QByteArray> teacherTimetablePdf(const QStringList &teacherClasses,
                                                   const cloud::ValueMap &schedule,
                                                   const SchoolLetterhead &letterhead,
                                                   const QList<TimetableSlot> &slotRecords);

    // --- Account letter: an account's set-password link, to hand to its owner ---
    // `reset`: the link chooses a new password for an account that had one.
    static QFuture<QByteArray> accountLetterPdf(const SchoolLetterhead &letterhead, const QString &name,
                                                const QString &email, const QString &roleName, const QString &link,
                                                bool reset = false);

    // --- Report card ---
    static QFuture<QByteArray> reportCardPdf(const QString &academicYear,
                                             const std::optional<cloud::ValueMap> &attendance,
                                             std::optional<double> termAverage, const QString &className,
                                             int classPosition, int classSize, std::optional<int> examWeight,
                                             const QList<cloud::ValueMap> &gradeRows,
                                             const std::optional<FirestoreDoc> &details,
                                             std::optional<int> sbaWeight, const SchoolLetterhead &letterhead,
                                             const FirestoreDoc &student, const QString &term);
    // A class's cards as one document, in the order given, each pupil's card
    // starting on a sheet of its own and laid out as reportCardPdf lays it out.
    struct ClassReportCard {
        FirestoreDoc student;
        QList<cloud::ValueMap> gradeRows;
        std::optional<double> termAverage;
        int classPosition = 0;
        std::optional<cloud::ValueMap> attendance;
        std::optional<FirestoreDoc> details;
    };
    static QFuture<QByteArray> classReportCardsPdf(const QString &academicYear, const QString &className,
                                                   int classSize, std::optional<int> sbaWeight,
                                                   std::optional<int> examWeight, const QList<ClassReportCard> &cards,
                                                   const SchoolLetterhead &letterhead, const QString &term);

    // --- Shared wording ---
    // "GHS 1,234,567.50": grouped thousands, two decimals, never the cedi sign.
    static QString fmtGhsPdf(std::optional<double> amount);
    // "One Thousand Two Hundred Fifty Ghana Cedis and Fifty Pesewas Only".
    static QString amountInWords(double amount);
    // "5 Mar 2025", or "—" without a moment.
    static QString fmtDate(const std::optional<QDateTime> &moment);
    // "5 Mar 2025 14:07".
    static QString fmtDateTime(const QDateTime &moment);
    // "Mobile Money" for "mobile_money"; an unknown method as stored; "—" for none.
    static QString paymentMethodLabel(const std::optional<QString> &method);

    // --- Logo ---
    // A slow logo address must not hold up a document: past this limit the
    // default logo is printed.
    static constexpr int logoFetchTimeoutMs = 10'000;
    // Replaces how logo bytes are fetched (the storage component plugs in its own
    // scheme here); an empty function restores the plain HTTP(S) fetch.
    static void setLogoFetcher(LogoFetcher fetcher);
    // The plain HTTP(S) fetch: one GET, status 200 only, no cache.
    static QFuture<QByteArray> networkFetch(const QString &url);
    // The logo image the letterhead prints: the school's, else the default.
    static QFuture<QImage> logo(const SchoolLetterhead &letterhead);
    // The built-in logo (decoded once).
    static QImage defaultLogo();

    // Where the shipped document fonts are looked for first (tests point it at
    // the build's data folder); the program finds data/fonts by itself.
    static void setFontDirectory(const QString &directory);
    // The family every document prints in, once its files are loaded.
    static QString fontFamily();
};

}  // namespace lorvane
