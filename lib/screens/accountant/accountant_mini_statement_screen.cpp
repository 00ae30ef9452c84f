/*
 * Shows one student's fee charges, payments and totals, for all time or for a chosen period, and
 * exports the same records as a PDF or a spreadsheet. The constructor builds the widgets once and
 * then takes the two live lists from the shared stores. A change of either list or of the period
 * runs refresh, which filters both lists, computes the totals and fills both tables anew. The
 * exports filter the lists again by the same period and do not read the widgets. Since refresh
 * touches the labels, tables and buttons, they must exist before it first runs.
 */
#include "lib/screens/accountant/accountant_mini_statement_screen.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/accountant/money_figures.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/utils/file_names.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/utils/formats.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "records/school_records.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/loading_ring.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

using namespace accountant;
namespace f = records::field;

namespace {

QString shortDate(const std::optional<QDateTime> &moment)
{
    // The local day can differ from the stored one: 23:30 UTC is already the next day at UTC+1. A
    // record without a moment shows a dash.
    return moment ? formats::slashDate(moment->toLocalTime()) : QStringLiteral("—");
}

// A table of three columns (1.2 : 2 : 1, the last aligned right) under a
// tinted header row.
void fillTable(QVBoxLayout *table, const QStringList &headers, const QList<QStringList> &rows)
{
    // The old rows are removed first, so repeated calls replace the table and do not lengthen it.
    // Pointers to rows must therefore not be kept from one refresh to the next.
    clearLayout(table);
    const auto addRow = [table](const QStringList &cells, bool header) {
        auto *row = new QFrame;
        row->setObjectName(header ? QStringLiteral("tableHeader") : QStringLiteral("tableRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        if (header) {
            // A refresh discards this header while the theme's function may still be called, so
            // the function checks that the row exists before styling it.
            QPointer<QFrame> guard(row);
            AppTheme::follow(row, [guard] {
                if (guard)
                    guard->setStyleSheet(QStringLiteral("QFrame#tableHeader { background-color: %1; border-radius: 6px; }")
                                             .arg(AppTheme::color(ThemeRole::SurfaceContainer).name()));
            });
        }
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        // Stretch factors are whole numbers, so 1.2 : 2 : 1 is written five times as large. The
        // same factors in each row keep the columns in line, as every row has a layout of its own.
        const int stretch[] = {6, 10, 5};
        for (int i = 0; i < 3; ++i) {
            // A list with fewer than three texts gives empty cells, since value() returns an empty
            // text past the end.
            auto *cell = new QLabel(cells.value(i), row);
            // rowTexts finds the cells by these names and the rows by "tableRow", so the names
            // have to change in both places.
            cell->setObjectName(QStringLiteral("cell%1").arg(i));
            cell->setTextFormat(Qt::PlainText);
            cell->setWordWrap(true);
            (header ? AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant) : AppText::bodyMd()).applyTo(cell);
            if (i == 2)
                cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(cell, stretch[i]);
        }
        // A line of the statement is one stop of the Tab key, read as its
        // date and description, then its amount.
        if (!header) {
            const bool none = cells.value(0) == QStringLiteral("—");
            row->setAccessibleName(none ? cells.value(1) : cells.value(0) + QStringLiteral(", ") + cells.value(1));
            row->setAccessibleDescription(none ? QString() : cells.value(2));
            presentAs(row, kFigure);
        }
        table->addWidget(row);
    };
    addRow(headers, true);
    for (const QStringList &row : rows)
        addRow(row, false);
}

// Reads the texts back from the labels, so the result is what the page shows, with amounts and
// dates as formatted. The line that stands in for an empty table is included.
QList<QStringList> rowTexts(const QVBoxLayout *table)
{
    QList<QStringList> rows;
    // Item 0 is the header that fillTable adds first.
    for (int i = 1; i < table->count(); ++i) {
        QWidget *row = table->itemAt(i)->widget();
        if (!row || row->objectName() != QLatin1String("tableRow"))
            continue;
        QStringList cells;
        // The labels are used without a test, because fillTable gives each "tableRow" its cells 0
        // to 2.
        for (int c = 0; c < 3; ++c)
            cells.append(row->findChild<QLabel *>(QStringLiteral("cell%1").arg(c))->text());
        rows.append(cells);
    }
    return rows;
}

}  // namespace

AccountantMiniStatementScreen::AccountantMiniStatementScreen(FinanceService &finance, const QString &schoolId,
                                                             const QString &studentId, const QString &studentName,
                                                             const QString &className, const QString &admissionNumber,
                                                             QWidget *parent)
    : QWidget(parent), schoolId_(schoolId), studentId_(studentId), studentName_(studentName), className_(className),
      admissionNumber_(admissionNumber)
{
    setObjectName(QStringLiteral("AccountantMiniStatementScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TopBar::Options options;
    options.subtitle = studentName + QStringLiteral(" · ") + className;
    options.showBack = true;
    options.avatarText = studentName.isEmpty() ? QStringLiteral("?") : studentName.left(1).toUpper();
    outer->addWidget(new TopBar(QStringLiteral("Mini Statement"), options, this));

    loading_ = loadingPage(this);
    // The loading page and the scrolling content share this column, and refresh shows one of them
    // at a time.
    outer->addWidget(loading_, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("statementContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(12);

    auto *periodRow = new QHBoxLayout;
    period_ = plainLabel(QString(), content);
    period_->setObjectName(QStringLiteral("periodLabel"));
    period_->setAccessibleName(QStringLiteral("Period"));
    periodRow->addWidget(period_, 1);
    auto *choose = new QPushButton(QStringLiteral("Choose period"), content);
    choose->setObjectName(QStringLiteral("choosePeriod"));
    choose->setAccessibleName(choose->text());
    choose->setProperty("lvVariant", QStringLiteral("text"));
    connect(choose, &QPushButton::clicked, this, &AccountantMiniStatementScreen::pickRange);
    periodRow->addWidget(choose);
    clear_ = new QPushButton(QStringLiteral("✕"), content);
    clear_->setObjectName(QStringLiteral("clearPeriod"));
    clear_->setAccessibleName(QStringLiteral("Clear period"));
    clear_->setProperty("lvVariant", QStringLiteral("text"));
    connect(clear_, &QPushButton::clicked, this, &AccountantMiniStatementScreen::clearPeriod);
    periodRow->addWidget(clear_);
    column->addLayout(periodRow);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // The order fixes the places in totals_: refresh writes the billed sum to 0, the paid sum to 1
    // and the balance to 2.
    for (const char *label : {"Total Billed", "Total Paid", "Balance"}) {
        auto *tile = new QFrame(content);
        tile->setProperty("lvCard", true);
        auto *inner = new QVBoxLayout(tile);
        auto *caption = new QLabel(QString::fromLatin1(label).toUpper(), tile);
        caption->setTextFormat(Qt::PlainText);
        AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(caption);
        inner->addWidget(caption);
        auto *value = new QLabel(tile);
        value->setObjectName(QStringLiteral("totalValue"));
        value->setTextFormat(Qt::PlainText);
        // refresh also joins this name with the amount for the spoken summary of the whole
        // statement, so it stays free of the figure.
        value->setAccessibleName(QString::fromLatin1(label));
        // What this page is for: each total is a stop of the Tab key, read
        // as its name and amount.
        presentAs(value, kFigure);
        AppText::bodyLg().withWeight(QFont::Bold).applyTo(value);
        inner->addWidget(value);
        totals_.append(value);
        tiles->addWidget(tile, 1);
    }
    column->addLayout(tiles);

    const auto heading = [content](const QString &text) {
        auto *label = new QLabel(text, content);
        label->setTextFormat(Qt::PlainText);
        AppText::bodyLg().withWeight(QFont::Bold).applyTo(label);
        return label;
    };
    column->addWidget(heading(QStringLiteral("Fee Charges")));
    // Only an empty place in the column for now; refresh fills it, and the payments' table below,
    // through fillTable.
    charges_ = new QVBoxLayout;
    charges_->setSpacing(2);
    column->addLayout(charges_);
    column->addWidget(heading(QStringLiteral("Payment History")));
    paymentsTable_ = new QVBoxLayout;
    paymentsTable_->setSpacing(2);
    column->addLayout(paymentsTable_);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    pdf_ = new QPushButton(QStringLiteral("Preview / Export PDF"), content);
    pdf_->setObjectName(QStringLiteral("pdfButton"));
    pdf_->setAccessibleName(pdf_->text());
    connect(pdf_, &QPushButton::clicked, this, &AccountantMiniStatementScreen::previewPdf);
    buttons->addWidget(pdf_, 1);
    excel_ = new QPushButton(QStringLiteral("Export Excel"), content);
    excel_->setObjectName(QStringLiteral("excelButton"));
    excel_->setAccessibleName(excel_->text());
    excel_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(excel_, &QPushButton::clicked, this, &AccountantMiniStatementScreen::exportExcel);
    buttons->addWidget(excel_, 1);
    column->addLayout(buttons);
    column->addStretch(1);
    scroll->setWidget(content);
    content_ = scroll;
    outer->addWidget(content_, 1);

    // The key holds the kind of list and the student's id, so that two students, or the fees and
    // payments of one student, do not share a key within the school.
    const QString feesKey = QStringLiteral("studentFeeRecords/") + studentId_;
    // The function given here opens the query. It copies the two ids but holds `finance` by
    // reference, so the service must still exist whenever the store calls it.
    fees_ = FinanceStores::keyed(schoolId_, feesKey,
                                 [&finance, schoolId, studentId](QObject *context, auto onData, auto onError) {
                                     return finance.studentFeeRecords(schoolId, studentId, context, onData, onError);
                                 });
    payments_ = FinanceStores::keyed(schoolId_, QStringLiteral("studentPayments/") + studentId_,
                                     [&finance, schoolId, studentId](QObject *context, auto onData, auto onError) {
                                         return finance.studentPayments(schoolId, studentId, context, onData, onError);
                                     });
    // Only the PDF's letterhead reads the school's document, at the moment of the export, so its
    // changes are not connected to refresh.
    school_ = FinanceStores::school(schoolId_);
    for (finance::LiveList *store : {fees_.data(), payments_.data()})
        if (store)
            connect(store, &finance::LiveList::changed, this, &AccountantMiniStatementScreen::refresh);
    // Sets the page's first state, loading or filled, without waiting for a change; a shared list
    // may already hold its records.
    refresh();
}

// Both lists must have delivered, since a balance from the charges or the payments alone would be
// wrong. A list that does not exist counts as loading here, which refresh treats differently.
bool AccountantMiniStatementScreen::isLoading() const
{
    return !fees_ || !payments_ || !fees_->delivered() || !payments_->delivered();
}

QString AccountantMiniStatementScreen::periodLabel() const
{
    if (!first_ || !last_)
        return QStringLiteral("All time");
    return formats::slashDate(*first_) + QStringLiteral(" — ") + formats::slashDate(*last_);
}

// Both ends are set together here and reset together in clearPeriod. The button that clears the
// period looks at first_ alone and relies on that. The order of the days is not checked; the
// picker hands over the earlier one first.
void AccountantMiniStatementScreen::setPeriod(const QDate &first, const QDate &last)
{
    first_ = first;
    last_ = last;
    refresh();
}

void AccountantMiniStatementScreen::clearPeriod()
{
    first_.reset();
    last_.reset();
    refresh();
}

void AccountantMiniStatementScreen::pickRange()
{
    // The calendars reach from five years back to the first day of next year: in 2030 that is 1
    // January 2025 to 1 January 2031.
    const int year = clock().today().year();
    std::optional<std::pair<QDate, QDate>> initial;
    if (first_ && last_)
        initial = std::make_pair(*first_, *last_);
    // The dialog answers later, so the callback holds a guarded pointer and drops the choice if
    // this page is gone.
    QPointer<AccountantMiniStatementScreen> self(this);
    openRangePicker(this, QDate(year - 5, 1, 1), QDate(year + 1, 1, 1), initial,
                    [self](const QDate &first, const QDate &last) {
                        if (self)
                            self->setPeriod(first, last);
                    });
}

// Brings the whole page in line with the lists and the period; it is the one place that writes
// figures and rows. It can run at any time after construction, also before the lists have
// delivered, and then works on what they hold so far behind the loading page.
void AccountantMiniStatementScreen::refresh()
{
    // isLoading is also true when a list does not exist. The added tests take that case out, so
    // the page then shows its tables without records instead of a loading page that no delivery
    // would end.
    const bool loading = isLoading() && fees_ && payments_;
    loading_->setVisible(loading);
    content_->setVisible(!loading);
    period_->setText(periodLabel());
    period_->setAccessibleName(QStringLiteral("Period: ") + period_->text());
    clear_->setVisible(first_.has_value());

    // The totals and the tables below are made from the same two filtered lists, so the sums match
    // the rows shown. With a period chosen, the balance too covers that period alone.
    const QList<FirestoreDoc> fees = inPeriod(fees_ ? fees_->docs() : QList<FirestoreDoc>(), first_, last_);
    const QList<FirestoreDoc> payments =
        inPeriod(payments_ ? payments_->docs() : QList<FirestoreDoc>(), first_, last_);
    const StatementTotals totals = statementTotals(fees, payments);
    totals_[0]->setText(finance::fmtGhs(totals.billed));
    finance::setAccentText(totals_[0], AppColors::navy());
    totals_[1]->setText(finance::fmtGhs(totals.paid));
    finance::setAccentText(totals_[1], AppColors::green());
    totals_[2]->setText(finance::fmtGhs(totals.balance()));
    // Amber marks a balance above zero; zero and a negative balance are both green.
    finance::setAccentText(totals_[2], totals.balance() > 0 ? AppColors::amber() : AppColors::green());
    QStringList figures;
    for (QLabel *value : totals_) {
        // The name stays fixed and the amount goes into the description, so a screen reader gets
        // the new figure after each refresh.
        value->setAccessibleDescription(value->text());
        figures.append(value->accessibleName() + QStringLiteral(": ") + value->text());
    }
    // The page's group carries its totals: a screen reader says them as the
    // focus enters the statement.
    if (auto *statement = findChild<QWidget *>(QStringLiteral("statementContent")))
        statement->setAccessibleName(figures.join(QStringLiteral(", ")));

    QList<QStringList> chargeRows;
    for (const FirestoreDoc &fee : fees)
        chargeRows.append(
            {shortDate(fee.dateTime(f::createdAt)), feeChargeText(fee), finance::fmtGhs(fee.doubleOr(f::amount))});
    // The table keeps one line when nothing is left after filtering. chargeRows() returns that
    // line as well, so one row there does not prove that there is a charge.
    if (chargeRows.isEmpty())
        chargeRows.append({QStringLiteral("—"), QStringLiteral("No fee records in this period"), QStringLiteral("—")});
    fillTable(charges_, {QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Amount")}, chargeRows);

    QList<QStringList> paymentRows;
    for (const FirestoreDoc &payment : payments)
        paymentRows.append({shortDate(payment.dateTime(f::createdAt)), paymentMethodText(payment),
                            finance::fmtGhs(payment.doubleOr(f::amount))});
    if (paymentRows.isEmpty())
        paymentRows.append({QStringLiteral("—"), QStringLiteral("No payments in this period"), QStringLiteral("—")});
    fillTable(paymentsTable_, {QStringLiteral("Date"), QStringLiteral("Method"), QStringLiteral("Amount")},
              paymentRows);
    // Lines made anew would come last to the Tab key, after the exports: they
    // are read in the order they are shown.
    QWidget *previous = totals_.constLast();
    // setTabOrder links one pair at a time, so `previous` moves along with each row. With two
    // charges and one payment the order is Balance, first charge, second charge, payment, then the
    // PDF button. The headers are passed over by their object name.
    for (const QVBoxLayout *table : {charges_, paymentsTable_}) {
        for (int i = 0; i < table->count(); ++i) {
            QWidget *row = table->itemAt(i)->widget();
            if (row && row->objectName() == QLatin1String("tableRow")) {
                setTabOrder(previous, row);
                previous = row;
            }
        }
    }
    setTabOrder(previous, pdf_);
}

QList<QStringList> AccountantMiniStatementScreen::chargeRows() const
{
    return rowTexts(charges_);
}

QList<QStringList> AccountantMiniStatementScreen::paymentRows() const
{
    return rowTexts(paymentsTable_);
}

QStringList AccountantMiniStatementScreen::totals() const
{
    // The texts come in the order billed, paid, balance, formatted as on the page.
    QStringList texts;
    for (QLabel *value : totals_)
        texts.append(value->text());
    return texts;
}

// "Class 2 (B)" as the name would give "mini_statement_Class_2_B_.xlsx", and an empty name gives
// "mini_statement_.xlsx". The student's number is not part of it, so two students of the same name
// share one temporary file name.
QString AccountantMiniStatementScreen::excelFileName(const QString &studentName)
{
    return QStringLiteral("mini_statement_") + fileNameWords(studentName) + QStringLiteral(".xlsx");
}

void AccountantMiniStatementScreen::previewPdf()
{
    // Turns a day into local midnight at its start, the last day too, and leaves a missing bound
    // missing. The records are chosen by inPeriod from the days themselves and not from these
    // moments.
    const auto period = [](const std::optional<QDate> &day) {
        return day ? std::optional<QDateTime>(QDateTime(*day, QTime(0, 0))) : std::nullopt;
    };
    // Filtered anew at the click, so the document gets what the lists hold now; a later change to
    // them does not alter these copies.
    const QList<FirestoreDoc> fees = inPeriod(fees_ ? fees_->docs() : QList<FirestoreDoc>(), first_, last_);
    const QList<FirestoreDoc> payments =
        inPeriod(payments_ ? payments_->docs() : QList<FirestoreDoc>(), first_, last_);
    // Without a store for the school the letterhead is made from no document, and the preview
    // still goes on.
    const SchoolLetterhead letterhead =
        SchoolLetterhead::fromDoc(school_ ? school_->doc() : std::optional<FirestoreDoc>());
    // The future is passed on unread, so this method does not wait for the document before it
    // opens the preview page.
    QFuture<QByteArray> document = DocumentExport::miniStatementPdf(
        admissionNumber_, className_, fees, period(first_), payments, letterhead, studentName_, period(last_));
    // The page is pushed only when a navigator is found for this widget; otherwise no preview
    // opens.
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(new DocumentPreviewPage(
            QStringLiteral("Mini Statement Preview"),
            documentFileName(QStringLiteral("Mini Statement"), {studentName_, admissionNumber_, className_}), document));
}

void AccountantMiniStatementScreen::exportExcel()
{
    const auto period = [](const std::optional<QDate> &day) {
        return day ? std::optional<QDateTime>(QDateTime(*day, QTime(0, 0))) : std::nullopt;
    };
    const QList<FirestoreDoc> fees = inPeriod(fees_ ? fees_->docs() : QList<FirestoreDoc>(), first_, last_);
    const QList<FirestoreDoc> payments =
        inPeriod(payments_ ? payments_->docs() : QList<FirestoreDoc>(), first_, last_);
    QByteArray bytes;
    // Unlike the PDF, the spreadsheet is made before this method goes on, and a failure arrives as
    // an exception. Empty bytes are what offerExport takes for a failed export, so both kinds of
    // failure reach the person as one message.
    try {
        bytes = DocumentExport::miniStatementExcel(admissionNumber_, className_, fees, period(first_), payments,
                                                   studentName_, period(last_));
    } catch (const std::exception &) {
        bytes.clear();  // said by offerExport
    }
    const QString path = offerExport(this, excelFileName(studentName_), bytes,
                                     QStringLiteral("Mini Statement — ") + studentName_);
    // Emitted as soon as the temporary file exists; the person may still be choosing where to save
    // the copy, or the sharing may fail afterwards.
    if (!path.isEmpty())
        emit exported(path);
}

}  // namespace lorvane
