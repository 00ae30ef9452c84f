#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane::finance {
class LiveList;
}  // namespace lorvane::finance

namespace lorvane {

class FinanceService;

namespace accountant {
class LiveDoc;
}  // namespace accountant

// One student's account for a chosen period: the fees billed, the payments
// received, the three totals, a PDF preview and a spreadsheet export.
class AccountantMiniStatementScreen : public QWidget {
    Q_OBJECT
public:
    AccountantMiniStatementScreen(FinanceService &finance, const QString &schoolId, const QString &studentId,
                                  const QString &studentName, const QString &className,
                                  const QString &admissionNumber, QWidget *parent = nullptr);

    // The period label: "All time" or "5/3/2026 — 9/3/2026".
    QString periodLabel() const;
    void setPeriod(const QDate &first, const QDate &last);
    void clearPeriod();
    void pickRange();
    // The rows of the two tables (three texts each) and the three totals.
    QList<QStringList> chargeRows() const;
    QList<QStringList> paymentRows() const;
    QStringList totals() const;
    QPushButton *pdfButton() const { return pdf_; }
    QPushButton *excelButton() const { return excel_; }
    bool isLoading() const;

    void previewPdf();
    void exportExcel();
    // The file name the spreadsheet is saved under.
    static QString excelFileName(const QString &studentName);

signals:
    // The spreadsheet was written (its path) and handed on for sharing.
    void exported(const QString &path);

private:
    void refresh();

    QString schoolId_, studentId_, studentName_, className_, admissionNumber_;
    std::optional<QDate> first_, last_;
    QPointer<finance::LiveList> fees_;
    QPointer<finance::LiveList> payments_;
    QPointer<accountant::LiveDoc> school_;
    QWidget *loading_;
    QWidget *content_;
    QLabel *period_;
    QPushButton *clear_;
    QList<QLabel *> totals_;
    QVBoxLayout *charges_;
    QVBoxLayout *paymentsTable_;
    QPushButton *pdf_;
    QPushButton *excel_;
};

}  // namespace lorvane
