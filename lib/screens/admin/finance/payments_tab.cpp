/*
 * Lists a school's payments live, as table rows in a wide tab and as cards in a narrow one, with a
 * search by student or reference. A delivery, or a resize across the table width, calls refresh(),
 * which keeps the widgets of unchanged payments and places all rows in slices. Typing calls
 * applyFilter(), which makes no widgets and only shows, hides and shades the rows already placed.
 * rows_ holds the placed rows in list order and waiting_ the kept ones still to be placed, so
 * between them they account for the row widgets in existence. Both paths end each row in
 * placeRow(), so a row looks the same whichever way it got there.
 */
#include "lib/screens/admin/finance/payments_tab.h"

#include "lib/models/payment.h"
#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/finance_kit.h"
#include "lib/screens/admin/finance/sheet_parts.h"
#include "lib/screens/admin/finance/record_payment_sheet.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/status_pill.h"
#include "lib/utils/money_rules.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace lorvane::finance {

namespace v = records::value;
using academics::textLabel;

namespace {

// Measured on the whole stacked area, in pixels: 700 gives the table, 699 the cards.
constexpr int kTableWidth = 700;
const QString kDash = QStringLiteral("—");

// The columns share the row by these weights. A date ("12/12/2026") needs two
// of them even at the narrowest table, or it is cut short.
struct Column {
    QString heading;
    int stretch;
};
// The order is a contract with tableRow(), which picks its weights by position, so a column moved
// here must move there too. The weights add up to 15. In a row of 700 pixels, margins of 24 and
// seven gaps of 8 leave 620, of which a weight of 2 gets about 82.
const QList<Column> &columns()
{
    static const QList<Column> list{{QStringLiteral("STUDENT"), 3}, {QStringLiteral("CLASS"), 2},
                                    {QStringLiteral("AMOUNT"), 1},  {QStringLiteral("METHOD"), 2},
                                    {QStringLiteral("REFERENCE"), 2}, {QStringLiteral("DATE"), 2},
                                    {QStringLiteral("STATUS"), 1},  {QStringLiteral("RECORDED BY"), 2}};
    return list;
}

// A method without a known label is shown as it is stored; only a missing one becomes a dash.
QString methodText(const Payment &payment)
{
    const std::optional<QString> &method = payment.method;
    if (!method)
        return kDash;
    return finance::methodLabel(*method).value_or(*method);
}

QString dateText(const Payment &payment)
{
    const auto created = payment.createdAtLocal();
    return created ? formats::slashDate(*created) : kDash;
}

// Amber is the fallback: a status that is neither verified nor failed gets it, also one this code
// does not know.
QColor statusColor(const QString &status)
{
    if (status == v::paymentVerified)
        return AppColors::green();
    if (status == v::paymentFailed)
        return AppColors::chartRed();
    return AppColors::amber();
}

StatusPill *statusChip(const Payment &payment, QWidget *parent)
{
    // A payment stored without a status counts as verified, in both the text and the colour.
    const QString status = payment.status.value_or(v::paymentVerified);
    auto *pill = new StatusPill(status, statusColor(status), parent);
    pill->setObjectName(QStringLiteral("paymentStatus"));
    pill->setAccessibleName(QStringLiteral("Status"));
    pill->setAccessibleDescription(status);
    return pill;
}

QLabel *amountLabel(const Payment &payment, const TextStyle &style, QWidget *parent)
{
    auto *amount = accentLabel(shortCedis(payment.amount), style, AppColors::green(), parent);
    amount->setObjectName(QStringLiteral("paymentAmount"));
    exposeValue(amount, QStringLiteral("Amount"));
    return amount;
}

// The families are tried in order; the style hint asks Qt for a fixed-width font should none of
// them be installed.
QFont monospaced(const TextStyle &style)
{
    QFont font = style.font;
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"), QStringLiteral("monospace")});
    return font;
}

// The needle must come from needleOf(), since only the payment's side is lowered here. An empty
// needle matches every payment. A missing name is searched as empty text, so such a payment can
// still be found by its reference.
bool matchesNeedle(const FirestoreDoc &document, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    const Payment payment = Payment::from(document);
    return payment.studentName.value_or(QString()).toLower().contains(needle)
           || money::paymentReference(payment).toLower().contains(needle);
}

// " REF-12 " becomes "ref-12". Spaces inside the text stay and must match.
QString needleOf(const QString &search)
{
    return search.trimmed().toLower();
}

// A row of the table. It paints its own shade and the rule above it, in the
// theme's colours of the moment, rather than a divider widget between every
// two rows and a palette set per row: the search moves both as it hides rows,
// and neither needs a widget made or restyled.
class TableRow : public QWidget {
public:
    explicit TableRow(QWidget *parent) : QWidget(parent) {}

    // Needs the row's layout to be set already, as the top margin is changed through it: 11 with a
    // rule, 10 without. The early return matters because the search calls this for each placed row
    // at every change of its text, and most calls may change nothing.
    void setPlace(bool ruled, bool shaded)
    {
        if (ruled == ruled_ && shaded == shaded_)
            return;
        if (ruled != ruled_) {
            // The rule takes a line of its own above the row, as a divider did.
            QMargins margins = layout()->contentsMargins();
            margins.setTop(kTopMargin + (ruled ? 1 : 0));
            layout()->setContentsMargins(margins);
        }
        ruled_ = ruled;
        shaded_ = shaded;
        update();
    }

    // tableRow() starts with this same margin. The two must agree, since setPlace() touches the
    // margin only when the rule comes or goes.
    static constexpr int kTopMargin = 10;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!ruled_ && !shaded_)
            return;
        QPainter painter(this);
        if (shaded_) {
            // A third of the way to the container colour: the status pills,
            // tuned for the plain page, stay readable on it.
            const QColor card = AppTheme::color(ThemeRole::Card);
            const QColor shade = AppTheme::color(ThemeRole::SurfaceContainer);
            // Whole-number mix of two parts card to one part container: 255 and 240 give 250.
            const auto mix = [](int a, int b) { return (2 * a + b) / 3; };
            painter.fillRect(rect(), QColor(mix(card.red(), shade.red()), mix(card.green(), shade.green()),
                                            mix(card.blue(), shade.blue())));
        }
        // Painted after the shade, which would otherwise cover it.
        if (ruled_)
            painter.fillRect(QRect(0, 0, width(), 1), AppTheme::color(ThemeRole::OutlineVariant));
    }

private:
    bool ruled_ = false;
    bool shaded_ = false;
};

}  // namespace

PaymentsTab::PaymentsTab(FinanceService &finance, StudentsService &students, const QString &schoolId,
                         const QString &recorderUid, const QString &recorderName, QWidget *parent)
    : QWidget(parent), finance_(finance), students_(students), schoolId_(schoolId), recorderUid_(recorderUid), recorderName_(recorderName)
{
    setObjectName(QStringLiteral("PaymentsTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    search_ = searchInput(QStringLiteral("paymentSearch"), QStringLiteral("Search student or reference…"), this);
    connect(search_, &QLineEdit::textChanged, this, &PaymentsTab::applyFilter);
    header->addWidget(search_, 1);
    record_ = new QPushButton(QStringLiteral("Record"), this);
    record_->setObjectName(QStringLiteral("recordPaymentButton"));
    record_->setAccessibleName(QStringLiteral("Record"));
    record_->setCursor(Qt::PointingHandCursor);
    finance::icons::setTintedIcon(record_, finance::icons::add(), 18);
    connect(record_, &QPushButton::clicked, this, &PaymentsTab::openRecordPayment);
    header->addWidget(record_);
    column->addLayout(header);

    // The pages are chosen by index elsewhere, so their order here is fixed: 0 loading, 1 the
    // list, 2 the empty state.
    area_ = new QStackedWidget(this);
    area_->addWidget(loadingPage(area_));
    listHost_ = new QWidget;
    listLayout_ = new QVBoxLayout(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 16);
    listLayout_->setSpacing(10);
    // Stays last in the layout and takes up the spare height, so a few rows keep to the top. Rows
    // are inserted by index in front of it.
    listLayout_->addStretch(1);
    area_->addWidget(scrollPage(QStringLiteral("paymentList"), listHost_, area_));
    area_->addWidget(new EmptyStateWidget(ShellIcons::payments(), QStringLiteral("No payments recorded yet"),
                                          std::nullopt, area_));
    column->addWidget(area_, 1);
    // The area is watched rather than the list inside it: its width does not change when a scroll
    // bar appears, so the choice between table and cards cannot flip back and forth because of
    // one.
    area_->installEventFilter(this);

    // Registered last, because refresh() uses the widgets made above.
    listener_ = finance_.payments(schoolId_, this, [this](const QList<FirestoreDoc> &docs) {
        payments_ = docs;
        refresh();
    });
}

bool PaymentsTab::matches(const FirestoreDoc &payment, const QString &search)
{
    return matchesNeedle(payment, needleOf(search));
}

// Goes by the payments delivered, not by rows_, so it also counts those whose rows are still to be
// placed. Empty before the first delivery.
QList<FirestoreDoc> PaymentsTab::shownPayments() const
{
    QList<FirestoreDoc> shown;
    if (!payments_)
        return shown;
    const QString needle = needleOf(search_->text());
    for (const FirestoreDoc &payment : *payments_)
        if (matchesNeedle(payment, needle))
            shown.append(payment);
    return shown;
}

// Only a resize that crosses the table width makes a refresh, such as 699 to 700; 800 to 900
// leaves the rows alone. Before the first delivery there is nothing to lay out, and refresh() then
// reads the width itself.
bool PaymentsTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == area_ && event->type() == QEvent::Resize && payments_
        && (area_->width() >= kTableWidth) != table_)
        refresh();
    return QWidget::eventFilter(watched, event);
}

// Sorts the existing rows into kept and dropped, deletes the dropped ones, then has the list
// filled again in the order of the new delivery. The steps depend on each other: all old rows are
// gathered before rows_ is cleared, or their widgets would be lost to later deletion, and the
// headings are changed only after the old rows are gone.
void PaymentsTab::refresh()
{
    // Every row made, also those that a fill this one cuts short had not placed yet.
    QHash<QString, Row> made = std::exchange(waiting_, {});
    for (const Row &row : std::as_const(rows_))
        made.insert(row.payment.id(), row);
    rows_.clear();
    const auto dropAll = [&made] {
        for (const Row &row : std::as_const(made))
            delete row.widget;
        made.clear();
    };
    if (!payments_) {
        fillInSlices(listHost_, 0, {});
        dropAll();
        area_->setCurrentIndex(0);
        return;
    }
    // Rows and cards are different widgets: a switch (rare) makes them all again.
    const bool table = area_->width() >= kTableWidth;
    const bool switched = table != table_;
    // A new payment brings one new row: the rows of payments listed as they
    // were are kept, and only the others are made.
    const QList<FirestoreDoc> docs = *payments_;
    // A row is kept only if its id and its whole data are the same, so a payment whose status has
    // changed gets a new widget. take() moves the kept row out of made, which leaves there just
    // the rows that dropAll() is to delete.
    if (!switched)
        for (const FirestoreDoc &payment : docs)
            if (const auto was = made.constFind(payment.id());
                was != made.constEnd() && was->payment.data() == payment.data())
                waiting_.insert(payment.id(), made.take(payment.id()));
    // Not under a LayoutHold: a held layout does not see its widgets go.
    dropAll();
    if (switched) {
        table_ = table;
        setTableHead(table);
        // Table rows touch, as they paint their own rules and shades; cards stand 10 apart.
        listLayout_->setSpacing(table ? 0 : 10);
    }
    // Chosen from the payments, so the right page shows before any row is placed.
    showEmptyOrList();
    const int first = table ? 2 : 0;  // below the headings and their rule
    // Relies on i running 0, 1, 2 and so on: row i is appended to rows_ and inserted after the i
    // rows before it. In the table, payment 0 goes to place 2. The captured docs keep the indexes
    // valid even if payments_ is replaced before the fill ends.
    fillInSlices(listHost_, int(docs.size()), [this, docs, first](int i) {
        const finance::LayoutHold hold(listLayout_);
        const FirestoreDoc &payment = docs.at(i);
        // For a payment not kept, take() returns a default Row, and its lack of a widget asks for
        // a new one.
        Row row = waiting_.take(payment.id());
        if (!row.widget)
            row = Row{payment, table_ ? tableRow(payment, listHost_) : card(payment, listHost_)};
        // A kept row moves up from where it was; the rest of them follow it.
        listLayout_->insertWidget(first + i, row.widget);
        // Counted afresh for each row rather than carried along, because a search typed between
        // two slices may have hidden or shown rows already placed.
        int shownBefore = 0;
        for (const Row &placed : std::as_const(rows_))
            shownBefore += placed.shown ? 1 : 0;
        // Must come before placeRow(), which finds the row by its index. The needle is read anew
        // too, so later slices follow the search as it now stands.
        rows_.append(row);
        placeRow(rows_.size() - 1, needleOf(search_->text()), shownBefore);
    });
}

// Deleting a widget also takes it out of its layout, and deleting null does nothing, so this works
// with or without an old heading. Called with the rows gone, it can put the headings at 0 and
// their rule at 1, where refresh() counts on them.
void PaymentsTab::setTableHead(bool table)
{
    delete head_;
    delete headRule_;
    head_ = headRule_ = nullptr;
    if (!table)
        return;
    head_ = new QWidget(listHost_);
    head_->setObjectName(QStringLiteral("paymentsHeader"));
    auto *line = new QHBoxLayout(head_);
    // Side margins, spacing and weights are those of tableRow(); change them together or the
    // headings no longer stand over their cells.
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    for (const Column &c : columns())
        line->addWidget(textLabel(c.heading, AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), head_),
                        c.stretch);
    headRule_ = finance::themedDivider(listHost_);
    listLayout_->insertWidget(0, head_);
    listLayout_->insertWidget(1, headRule_);
}

// Covers only the rows placed so far; those still to come read the search text when refresh()
// places them.
void PaymentsTab::applyFilter()
{
    if (!payments_)
        return;
    const finance::LayoutHold hold(listLayout_);
    const QString needle = needleOf(search_->text());
    int shown = 0;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        placeRow(i, needle, shown);
        // placeRow() has just set this flag for the new search, so the count is right for the next
        // row.
        shown += rows_.at(i).shown ? 1 : 0;
    }
    showEmptyOrList();
}

// Rule and shade go by the number of shown rows above, not by the index. If the second of four
// rows is hidden, the others have 0, 1 and 2 before them: the first is plain, the third ruled and
// shaded, the fourth only ruled. A hidden row gets neither. Cards are not TableRows, so the cast
// gives null and only their visibility changes.
void PaymentsTab::placeRow(qsizetype at, const QString &needle, int shownBefore)
{
    Row &row = rows_[at];
    row.shown = matchesNeedle(row.payment, needle);
    // Under the headings' own rule, the first shown row needs none.
    if (auto *line = dynamic_cast<TableRow *>(row.widget))
        line->setPlace(row.shown && shownBefore > 0, row.shown && shownBefore % 2 == 1);
    row.widget->setVisible(row.shown);
}

// Needs payments_ to be set, which both callers check first. It asks the payments rather than the
// rows, since a match may not have its row yet. A search that matches nothing leads to page 2 as
// well.
void PaymentsTab::showEmptyOrList()
{
    const QString needle = needleOf(search_->text());
    const bool any = std::any_of(payments_->cbegin(), payments_->cend(),
                                 [&needle](const FirestoreDoc &payment) { return matchesNeedle(payment, needle); });
    area_->setCurrentIndex(any ? 1 : 2);
}

// Makes one cell for each entry of columns(), in that order, with a dash where a value is missing.
// The row starts without rule or shade, and placeRow() sets them later.
QWidget *PaymentsTab::tableRow(const FirestoreDoc &document, QWidget *parent) const
{
    const Payment payment = Payment::from(document);
    auto *row = new TableRow(parent);
    row->setObjectName(QStringLiteral("paymentRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, TableRow::kTopMargin, 12, 10);
    line->setSpacing(8);
    const TextStyle body = AppText::bodyMd();
    // A screen reader names a cell by its column, as a sighted user reads it.
    const auto cell = [&](const QString &text, const TextStyle &style, const QString &name, const QString &column) {
        auto *label = new ElidedLabel(text, style, 1, row);
        label->setObjectName(name);
        label->setAccessibleName(column);
        label->setAccessibleDescription(text);
        return label;
    };
    const QList<int> stretch = [] {
        QList<int> s;
        for (const Column &c : columns())
            s << c.stretch;
        return s;
    }();
    line->addWidget(cell(payment.studentName.value_or(kDash), body.withWeight(QFont::DemiBold),
                         QStringLiteral("paymentStudent"), QStringLiteral("Student")),
                    stretch[0]);
    line->addWidget(cell(payment.className.value_or(kDash), body, QStringLiteral("paymentClass"), QStringLiteral("Class")), stretch[1]);
    line->addWidget(amountLabel(payment, body.withWeight(QFont::Bold), row), stretch[2]);
    line->addWidget(cell(methodText(payment), body, QStringLiteral("paymentMethod"), QStringLiteral("Method")), stretch[3]);
    TextStyle mono = body;
    mono.font = monospaced(body);
    // The same reference that the search looks in, so what the user reads here can also be typed
    // to find it.
    const QString shownReference = money::paymentReference(payment);
    line->addWidget(cell(shownReference.isEmpty() ? kDash : shownReference, mono, QStringLiteral("paymentReference"),
                         QStringLiteral("Reference")),
                    stretch[4]);
    line->addWidget(cell(dateText(payment), body, QStringLiteral("paymentDate"), QStringLiteral("Date")), stretch[5]);
    // The pill sits in a holder with a stretch behind it: the holder takes the column's share of
    // the width while the pill keeps to the left.
    auto *status = new QWidget(row);
    auto *statusLine = new QHBoxLayout(status);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->addWidget(statusChip(payment, status));
    statusLine->addStretch(1);
    line->addWidget(status, stretch[6]);
    line->addWidget(cell(payment.recorder().value_or(kDash), body, QStringLiteral("paymentRecorder"),
                         QStringLiteral("Recorded by")), stretch[7]);
    return row;
}

// The narrow form of a row. Name, class and method fall back to a dash as in the table, but a
// missing reference, date or recorder leaves its line out.
QWidget *PaymentsTab::card(const FirestoreDoc &document, QWidget *parent) const
{
    const Payment payment = Payment::from(document);
    auto *frame = academics::card(parent, 14, 4);
    frame->setObjectName(QStringLiteral("paymentCard"));
    auto *top = new QHBoxLayout;
    auto *name = textLabel(payment.studentName.value_or(kDash), AppText::bodyLg().withWeight(QFont::Bold),
                           frame, true);
    name->setObjectName(QStringLiteral("paymentStudent"));
    top->addWidget(name, 1);
    top->addWidget(amountLabel(payment, AppText::bodyLg().withWeight(QFont::Bold), frame), 0, Qt::AlignTop);
    // frame->layout() is a plain QLayout, which takes a nested line through addItem().
    frame->layout()->addItem(top);

    auto *second = new QHBoxLayout;
    auto *details = textLabel(payment.className.value_or(kDash) + QStringLiteral(" · ") + methodText(payment),
                              AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), frame, true);
    details->setObjectName(QStringLiteral("paymentDetails"));
    second->addWidget(details, 1);
    second->addWidget(statusChip(payment, frame));
    frame->layout()->addItem(second);

    const QString reference = money::paymentReference(payment);
    if (!reference.isEmpty()) {
        TextStyle mono = AppText::bodyMd();
        mono.font = monospaced(mono);
        auto *ref = textLabel(QStringLiteral("Ref: ") + reference, mono, frame, true);
        ref->setObjectName(QStringLiteral("paymentReference"));
        frame->layout()->addWidget(ref);
    }
    if (const auto created = payment.createdAtLocal()) {
        auto *date = textLabel(formats::slashDate(*created), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant),
                               frame);
        date->setObjectName(QStringLiteral("paymentDate"));
        frame->layout()->addWidget(date);
    }
    // Either a name or an id is enough for the line; recorder() decides which text is shown.
    if (!payment.recordedByName.value_or(QString()).isEmpty() || !payment.recordedBy.value_or(QString()).isEmpty()) {
        TextStyle italic = AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant);
        italic.font.setItalic(true);
        auto *by = textLabel(QStringLiteral("Recorded by: ") + payment.recorder().value_or(QString()), italic, frame,
                             true);
        by->setObjectName(QStringLiteral("paymentRecorder"));
        frame->layout()->addWidget(by);
    }
    return frame;
}

// Changes nothing in the list itself; a recorded payment shows up once the listener delivers it.
void PaymentsTab::openRecordPayment()
{
    RecordPaymentSheet::open(this, finance_, students_, schoolId_, recorderUid_, recorderName_);
}

}  // namespace lorvane::finance
