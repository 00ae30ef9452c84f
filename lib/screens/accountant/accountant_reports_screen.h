#pragma once

#include "lib/screens/accountant/accountant_tab.h"
#include "lib/screens/accountant/money_figures.h"

#include <QDate>
#include <QPointer>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane::finance {
class LiveList;
}  // namespace lorvane::finance

namespace lorvane {

namespace accountant {
class LiveDoc;
}  // namespace accountant

// The accountant's "Reports" tab: income and expenses of a chosen period
// (this month, last month, this term, this year or a custom range of days),
// by category, with a PDF preview and a spreadsheet export. Every payment and
// expense of the period counts, however many there are.
class AccountantReportsScreen : public accountant::AccountantTab {
    Q_OBJECT
public:
    explicit AccountantReportsScreen(QWidget *parent = nullptr);

    accountant::ReportPeriod period() const { return period_; }
    void choosePeriod(accountant::ReportPeriod period);
    // What choosing a range in the picker does.
    void setCustomRange(const QDate &first, const QDate &last);
    void pickCustomRange();
    accountant::ReportRange range() const;
    QString rangeLine() const;
    bool isBusy() const;
    // The figures as shown (none while busy).
    std::optional<accountant::ReportFigures> figures() const { return figures_; }
    QStringList cardValues() const;
    QAbstractButton *chip(accountant::ReportPeriod period) const;

    void previewPdf();
    void exportExcel();
    static QString excelFileName(const QString &label);

signals:
    void exported(const QString &path);

private:
    QString barTitle() const override;
    QString barSubtitle() const override;
    void buildBody() override;
    void openStores();
    void refresh();

    accountant::ReportPeriod period_ = accountant::ReportPeriod::ThisMonth;
    std::optional<QDate> customStart_, customEnd_;
    accountant::ReportRange openRange_;
    QPointer<finance::LiveList> payments_;
    QPointer<finance::LiveList> expenses_;
    QPointer<finance::LiveList> templates_;
    QPointer<accountant::LiveDoc> school_;
    std::optional<accountant::ReportFigures> figures_;

    QList<QAbstractButton *> chips_;
    QLabel *rangeLine_ = nullptr;
    QWidget *spinner_ = nullptr;
    QWidget *report_ = nullptr;
    QList<QLabel *> cards_;
    QVBoxLayout *income_ = nullptr;
    QVBoxLayout *spending_ = nullptr;
};

}  // namespace lorvane
