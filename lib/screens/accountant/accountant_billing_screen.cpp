/*
 * Lets the user search, filter and page through student bills, see four totals for the matching
 * rows and start the billing actions. Data flows one way: the two live lists feed makeRows(),
 * which joins and totals them in the pool; refresh() narrows that result to filtered_ and writes
 * the totals, and showPage() puts one page of it into reused cards. The search box, class box and
 * page buttons change only searchText_, selectedClass_ or page_ and then call refresh(), so none
 * of them causes a new join. buildBody() must create the widgets before anything can be drawn, and
 * refresh() and fillClasses() return early until it has.
 */
#include "lib/screens/accountant/accountant_billing_screen.h"

#include "lib/theme/app_colors.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/providers/provider_container.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/accountant_mini_statement_screen.h"
#include "lib/screens/accountant/batch_billing_screen.h"
#include "lib/screens/accountant/cash_excel_upload_sheet.h"
#include "lib/screens/accountant/bulk_fee_bill_sheet.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/accountant/new_invoice_sheet.h"
#include "lib/screens/accountant/send_payment_link_sheet.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/pressable.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/accessible_controls.h"
#include "platform/core/futures.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

using namespace accountant;
namespace f = records::field;

namespace {

// A row's round avatar in the theme's primary colour, painted rather than set
// as a style sheet on each of them: a style sheet per row costs a style of its
// own per row, on every page turn and keystroke.
class BillingAvatar : public QLabel {
public:
    BillingAvatar(const QString &letter, QWidget *parent) : QLabel(letter, parent) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own on the
            // same widget, as two painters may not be active on it at once. The disc goes first so
            // the letter lands on top. The colour is looked up at each paint, so a repaint is
            // enough after a theme change.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::color(ThemeRole::Primary));
            painter.drawEllipse(rect());
        }
        QLabel::paintEvent(event);
    }
};

QString firstLetter(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

}  // namespace

// A row of the page: a whole card that opens the student's actions, given a
// new row on every page turn and keystroke rather than made anew.
class accountant::BillingRowCard : public PressableFrame {
public:
    // The base class gets a lambda that holds only `this` and reads open_ and row_ when the card
    // is pressed. That lets it be passed before those members are constructed, and makes the card
    // open whichever row setRow() stored last.
    BillingRowCard(std::function<void(const finance::BillingRow &)> open, QWidget *parent)
        : PressableFrame([this] { open_(row_); }, parent), open_(std::move(open))
    {
        setProperty("lvCard", true);
        setObjectName(QStringLiteral("billingRow"));
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(12);
        avatar_ = new BillingAvatar(QString(), this);
        avatar_->setObjectName(QStringLiteral("rowAvatar"));
        // QLabel guesses the text format by default, so text that looks like markup would be
        // rendered as markup. Plain text shows record data exactly as stored; the labels below do
        // the same.
        avatar_->setTextFormat(Qt::PlainText);
        avatar_->setAlignment(Qt::AlignCenter);
        avatar_->setFixedSize(36, 36);
        AppText::bodyLg().withWeight(QFont::Bold).withRole(ThemeRole::OnPrimary).applyTo(avatar_);
        line->addWidget(avatar_);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        name_ = new QLabel(this);
        name_->setObjectName(QStringLiteral("rowName"));
        name_->setTextFormat(Qt::PlainText);
        AppText::bodyLg().withWeight(QFont::Bold).applyTo(name_);
        texts->addWidget(name_);
        detail_ = new QLabel(this);
        detail_->setObjectName(QStringLiteral("rowDetail"));
        detail_->setTextFormat(Qt::PlainText);
        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(detail_);
        texts->addWidget(detail_);
        // The stretch of 1 gives the texts all spare width, which keeps the balance and pill at
        // the right edge.
        line->addLayout(texts, 1);
        auto *right = new QVBoxLayout;
        right->setSpacing(4);
        balance_ = new QLabel(this);
        balance_->setObjectName(QStringLiteral("rowBalance"));
        balance_->setTextFormat(Qt::PlainText);
        balance_->setAlignment(Qt::AlignRight);
        balance_->setAccessibleName(QStringLiteral("Balance"));
        right->addWidget(balance_, 0, Qt::AlignRight);
        pill_ = new StatusPill(QString(), QColor(), this);
        pill_->setObjectName(QStringLiteral("rowStatus"));
        right->addWidget(pill_, 0, Qt::AlignRight);
        line->addLayout(right);
        // The amber shade depends on the theme, while setRow() restyles only when the owed state
        // flips, so a theme change needs its own route to styleBalance().
        AppTheme::follow(this, [this] { styleBalance(); });
    }

    // Must overwrite everything that depends on the row, because a reused card still shows its
    // previous student. A new label with row data has to be filled here too, not in the
    // constructor.
    void setRow(const finance::BillingRow &row)
    {
        row_ = row;
        setAccessibleName(row.studentName);
        avatar_->setText(firstLetter(row.studentName));
        name_->setText(row.studentName);
        // The amount before "owed" comes from billed(), not from balance(), which has its own
        // label at the right.
        detail_->setText(row.className + QStringLiteral(" · ") + cediWhole(row.billed()) + QStringLiteral(" owed · ") +
                         cediWhole(row.paid()) + QStringLiteral(" paid"));
        balance_->setText(cediWhole(row.balance()));
        balance_->setAccessibleDescription(balance_->text());
        // Restyles only when the card crosses between owing and not owing. Reused for a balance of
        // 80 after one of 120, owed_ stays true and only the text changes; with 0 next, it flips
        // to false and the amber goes. A negative balance counts as not owed.
        if (const bool owed = row.balance() > 0; owed != owed_) {
            owed_ = owed;
            styleBalance();
        }
        const finance::BillStatus status = row.status();
        const QColor accent = finance::statusAccent(status);
        pill_->setColors(finance::statusWord(status), accent, AppColors::withOpacity(accent, 0.10));
    }

private:
    // An amount still owed reads in amber, in the shade each theme reads best.
    void styleBalance()
    {
        // Starts from the uncoloured style each time, so amber is added only while owed_ is true
        // and is not carried over from the row before.
        TextStyle style = AppText::bodyLg().withWeight(QFont::Bold);
        if (owed_)
            style = style.withColor(finance::readableAccent(AppColors::amber()));
        style.applyTo(balance_);
    }

    // Declared before row_ and the widgets, and called only on a press, with a reference to this
    // card's own row_. A receiver that needs the row for longer must copy it.
    std::function<void(const finance::BillingRow &)> open_;
    finance::BillingRow row_;
    // The state balance_ was last styled for, which setRow() compares with the new row. It starts
    // false, so a first row with a positive balance triggers the restyle.
    bool owed_ = false;
    // These pointers do not own anything: the labels and the pill are children of the card and are
    // deleted with it.
    QLabel *avatar_ = nullptr;
    QLabel *name_ = nullptr;
    QLabel *detail_ = nullptr;
    QLabel *balance_ = nullptr;
    StatusPill *pill_ = nullptr;
};

namespace {

// Makes one total with no text yet; refresh() fills it by its position in cardValues_. All four
// share one object name, so the name alone does not tell them apart.
QLabel *summaryValue(QWidget *card, const QColor &accent)
{
    auto *value = new QLabel(card);
    value->setObjectName(QStringLiteral("summaryValue"));
    value->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(QFont::Bold).withSize(18).applyTo(value);
    finance::setAccentText(value, accent);
    return value;
}

}  // namespace

AccountantBillingScreen::AccountantBillingScreen(QWidget *parent)
    : AccountantTab(QStringLiteral("AccountantBillingScreen"), parent)
{
    // Called from this constructor's body so that virtual calls made from it reach this class's
    // overrides; during the base constructor they would still reach the base versions.
    start();
}

QString AccountantBillingScreen::barTitle() const
{
    return QStringLiteral("Student Billing");
}

QString AccountantBillingScreen::barSubtitle() const
{
    return QStringLiteral("Manage and track student tuition fees and balances");
}

// Tears the page down and builds it again for the current school. searchText_, selectedClass_ and
// page_ are deliberately not reset, so a rebuild comes back with the same filter and page. The
// stores are connected last, once every widget their handlers write to exists.
void AccountantBillingScreen::buildBody()
{
    dropBody();
    if (actions_) {
        // deleteLater() takes effect only back in the event loop, so the old row is hidden now or
        // it would remain visible until then.
        actions_->hide();
        actions_->deleteLater();
    }
    // Null here is what makes refresh() and fillClasses() return early. A pool result that arrives
    // while no page is built would otherwise index an empty cardValues_ and write to widgets that
    // are gone.
    search_ = nullptr;
    classes_ = nullptr;
    cardValues_.clear();
    rowCards_.clear();
    filtered_.clear();
    allRows_.clear();
    // The lists can outlive this body. If the rebuild is handed the same list again, an old
    // connection left in place would make its handler run twice per change.
    if (feeRecords_)
        disconnect(feeRecords_, nullptr, this, nullptr);
    if (students_)
        disconnect(students_, nullptr, this, nullptr);
    feeRecords_ = nullptr;
    students_ = nullptr;

    if (schoolId().isEmpty()) {
        showLoadingBody();
        return;
    }

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("billingBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(10);

    search_ = new QLineEdit(body);
    search_->setObjectName(QStringLiteral("billingSearch"));
    search_->setPlaceholderText(QStringLiteral("Search student name…"));
    search_->setAccessibleName(QStringLiteral("Search student name"));
    search_->setMaxLength(finance::kMaxSearchLength);
    QAction *lens = search_->addAction(finance::icons::search(), QLineEdit::LeadingPosition);
    // The tinted pixmap has its colour baked in, so it is drawn again when the theme changes. The
    // action is a child of the field, so the one check on the field also covers `lens`.
    QPointer<QLineEdit> field(search_);
    AppTheme::follow(search_, [field, lens] {
        if (field)
            lens->setIcon(QIcon(tintedPixmap(finance::icons::search(), 18, AppTheme::color(ThemeRole::OnSurfaceVariant),
                                             field->devicePixelRatioF())));
    });
    // Set before the connection is made. The handler would otherwise put page_ back to 1 and call
    // refresh() while cardValues_ is still empty, because search_ is already non-null at this
    // point.
    search_->setText(searchText_);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        searchText_ = text;
        // The old page number belongs to a different set of matches, so a new filter starts from
        // the first page.
        page_ = 1;
        refresh();
    });
    column->addWidget(search_);

    classes_ = new QComboBox(body);
    classes_->setObjectName(QStringLiteral("billingClassBox"));
    classes_->setAccessibleName(QStringLiteral("Class"));
    // `activated` fires for the user's choice only, not for setCurrentIndex() or clear().
    // fillClasses() can therefore refill the box without touching the filter or the page.
    connect(classes_, &QComboBox::activated, this, [this](int index) {
        // Reads the item's data, not its label: "All Classes" carries an empty string, which
        // refresh() treats as no class filter.
        selectedClass_ = classes_->itemData(index).toString();
        page_ = 1;
        refresh();
    });
    column->addWidget(classes_);

    // The four billing actions, in a row that wraps on narrow windows.
    auto *actions = new QWidget(body);
    actions->setObjectName(QStringLiteral("billingActions"));
    auto *actionColumn = new FlowLayout(10, 10, actions);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    // The names here must match the list in actionButtons(), which finds the buttons by object
    // name and silently leaves out one it cannot find.
    const struct {
        const char *name, *label;
        QIcon icon;
        QColor color;
        void (AccountantBillingScreen::*run)();
    } buttons[] = {
        {"cashUploadButton", "Upload Cash Payments", ShellIcons::payments(), AppColors::forest(),
         &AccountantBillingScreen::openCashUpload},
        {"batchBillButton", "Batch Bill (Category)", finance::icons::receipt(), AppColors::deepBlue(),
         &AccountantBillingScreen::openBatchBilling},
        {"classBillButton", "Class Bill", ShellIcons::groups(), AppColors::deepAmber(),
         &AccountantBillingScreen::openClassBill},
        {"newBillButton", "New Student Bill", finance::icons::add(), AppColors::navy(),
         &AccountantBillingScreen::openNewBill},
    };
    for (const auto &entry : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(entry.label), actions);
        button->setObjectName(QString::fromUtf8(entry.name));
        button->setAccessibleName(button->text());
        button->setCursor(Qt::PointingHandCursor);
        // White on the darker forms of the named colours, so the labels read.
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                                             "border-radius: 16px; padding: 10px 16px; font-weight: 600; }")
                                  .arg(entry.color.name(), AppColors::white().name()));
        button->setIcon(QIcon(tintedPixmap(entry.icon, 18, AppColors::white(), button->devicePixelRatioF())));
        // `entry` refers to the local table, which is gone by the time of a click, so the member
        // pointer is copied for the lambda to hold.
        const auto run = entry.run;
        connect(button, &QPushButton::clicked, this, [this, run] { (this->*run)(); });
        actionColumn->addWidget(button);
    }
    actions_ = actions;
    column->addWidget(actions);

    // The four totals in two columns.
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    // The order is fixed by refresh(), which writes receivable, collected, outstanding and rate to
    // indexes 0 to 3 of cardValues_. Moving a card here means moving its line there.
    const struct {
        const char *label;
        QColor accent;
    } cards[] = {{"TOTAL RECEIVABLE", AppColors::navy()},
                 {"TOTAL COLLECTED", AppColors::green()},
                 {"OUTSTANDING", AppColors::chartRed()},
                 {"COLLECTION RATE", AppColors::blue()}};
    int position = 0;
    for (const auto &card : cards) {
        auto *frame = new QFrame(body);
        frame->setObjectName(QStringLiteral("summaryCard"));
        frame->setProperty("lvCard", true);
        auto *inner = new QVBoxLayout(frame);
        inner->setContentsMargins(14, 10, 14, 10);
        inner->setSpacing(2);
        auto *label = new QLabel(QString::fromUtf8(card.label), frame);
        label->setTextFormat(Qt::PlainText);
        AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(label);
        inner->addWidget(label);
        QLabel *value = summaryValue(frame, card.accent);
        value->setAccessibleName(QString::fromUtf8(card.label));
        inner->addWidget(value);
        cardValues_.append(value);
        // Fills row by row: positions 0, 1, 2 and 3 land at (0,0), (0,1), (1,0) and (1,1).
        grid->addWidget(frame, position / 2, position % 2);
        ++position;
    }
    column->addLayout(grid);

    // The page's rows, or a spinner, or the empty state.
    listArea_ = new QWidget(body);
    auto *listColumn = new QVBoxLayout(listArea_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(listArea_);
    scroll->setObjectName(QStringLiteral("billingRows"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("billingRowsContent"));
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    // Takes up the spare height so that a short page stays at the top. It must remain the last
    // item, which is why showPage() inserts cards ahead of it instead of appending them.
    rowsLayout_->addStretch(1);
    scroll->setWidget(rows);
    rowsScroll_ = scroll;
    listColumn->addWidget(scroll, 1);
    spinner_ = loadingPage(listArea_);
    listColumn->addWidget(spinner_, 1);
    empty_ = new EmptyStateWidget(finance::icons::receipt(), QStringLiteral("No billing records found"), std::nullopt,
                                  listArea_);
    listColumn->addWidget(empty_, 1);
    column->addWidget(listArea_, 1);

    pager_ = new QWidget(body);
    pager_->setObjectName(QStringLiteral("billingPager"));
    auto *pagerRow = new QHBoxLayout(pager_);
    pagerRow->setContentsMargins(0, 0, 0, 0);
    showing_ = plainLabel(QString(), pager_);
    showing_->setObjectName(QStringLiteral("billingShowing"));
    showing_->setWordWrap(false);
    pagerRow->addWidget(showing_, 1);
    previous_ = new QToolButton(pager_);
    previous_->setObjectName(QStringLiteral("previousPage"));
    previous_->setArrowType(Qt::LeftArrow);
    previous_->setAutoRaise(true);
    previous_->setAccessibleName(QStringLiteral("Previous page"));
    connect(previous_, &QToolButton::clicked, this, [this] {
        // Steps from the page reported as shown, not from page_, which may still hold a number
        // from before the list shrank. With page_ at 5 but page 2 on screen, this goes to 1.
        page_ = page().shown - 1;
        refresh();
    });
    pagerRow->addWidget(previous_);
    pageLabel_ = plainLabel(QString(), pager_);
    pageLabel_->setObjectName(QStringLiteral("billingPageLabel"));
    pageLabel_->setWordWrap(false);
    pagerRow->addWidget(pageLabel_);
    next_ = new QToolButton(pager_);
    next_->setObjectName(QStringLiteral("nextPage"));
    next_->setArrowType(Qt::RightArrow);
    next_->setAutoRaise(true);
    next_->setAccessibleName(QStringLiteral("Next page"));
    connect(next_, &QToolButton::clicked, this, [this] {
        page_ = page().shown + 1;
        refresh();
    });
    pagerRow->addWidget(next_);
    column->addWidget(pager_);

    setBody(body);

    // Every bill, not the newest two hundred: older bills are still owed, and
    // the totals must agree with the rest of the finance screens.
    allRows_.clear();
    allSummary_ = {};
    // Keeps the spinner up until the pool returns rows for this build, even if the list has
    // already delivered its records.
    rowsReady_ = false;
    feeRecords_ = FinanceStores::allFeeRecords(schoolId());
    students_ = FinanceStores::students(schoolId());
    if (feeRecords_)
        connect(feeRecords_, &finance::LiveList::changed, this, [this] {
            // makeRows() returns before its rows exist, so the refresh() after it redraws those
            // already held. The new ones are drawn by the refresh() at the end of the pool's work.
            makeRows();
            refresh();
        });
    if (students_)
        connect(students_, &finance::LiveList::changed, this, [this] {
            // Both the class names and the joined rows depend on the students, so a change here
            // renews both; a change of the fee records leaves the class box alone.
            fillClasses();
            makeRows();
            refresh();
        });
    // The lists may already hold documents, in which case no `changed` need follow, so the first
    // fill is done directly.
    fillClasses();
    makeRows();
    refresh();
}

// Returns the buttons in the order they stand in the row, or an empty list when there is no row.
QList<QPushButton *> AccountantBillingScreen::actionButtons() const
{
    QList<QPushButton *> buttons;
    if (!actions_)
        return buttons;
    for (const char *name : {"cashUploadButton", "batchBillButton", "classBillButton", "newBillButton"})
        if (auto *button = actions_->findChild<QPushButton *>(QString::fromUtf8(name)))
            buttons.append(button);
    return buttons;
}

void AccountantBillingScreen::fillClasses()
{
    if (!classes_)
        return;
    classes_->clear();
    classes_->addItem(QStringLiteral("All Classes"), QString());
    const QStringList names = students_ ? finance::activeClasses(students_->docs()) : QStringList();
    for (const QString &name : names)
        classes_->addItem(name, name);
    // A chosen class that no active student holds any more stays the filter
    // (its bills are still there) and stays in the box, so the box always reads
    // the filter in force; choosing "All Classes" lifts it.
    if (!selectedClass_.isEmpty() && classes_->findData(selectedClass_) < 0)
        classes_->addItem(selectedClass_, selectedClass_);
    // A chosen class is certain to be in the box by now. With none chosen, max() guards against
    // the -1 of a failed search, so the box falls back to index 0, "All Classes".
    classes_->setCurrentIndex(std::max(0, classes_->findData(selectedClass_)));
}

// Worked out afresh on each call from filtered_ and page_, so it matches the latest refresh() and
// there is no stored page to keep in step.
finance::BillingPage AccountantBillingScreen::page() const
{
    return finance::pageOf(int(filtered_.size()), page_);
}

void AccountantBillingScreen::makeRows()
{
    // Once per change of the records or students, not per keystroke: a large
    // school has thousands of bills, each joined to its student, which takes
    // longer than a frame. So the pool joins them and totals every row, and
    // the rows on screen stay until the new ones are in.
    const quint64 generation = ++rowsGeneration_;
    // Read now, together with the documents it describes. Read in the continuation, it could
    // already be true for rows made from a list that was still empty, and the page would briefly
    // claim there are no records.
    const bool delivered = feeRecords_ && feeRecords_->delivered();
    struct Made {
        QList<finance::BillingRow> rows;
        finance::BillingSummary summary;
    };
    // The documents are fetched here and handed over as captures. The pool's lambda does not
    // capture `this`, so it cannot touch the screen's members while they are in use or after the
    // screen is gone.
    runInPool([records = feeRecords_ ? feeRecords_->docs() : QList<FirestoreDoc>(),
               students = students_ ? students_->docs() : QList<FirestoreDoc>()] {
        Made made{finance::billingRows(records, students), {}};
        made.summary = finance::summarize(made.rows);
        return made;
    }).then(this, [this, generation, delivered](Made made) {
        // Newer records or students are on their way.
        if (generation != rowsGeneration_)
            return;
        allRows_ = std::move(made.rows);
        allSummary_ = made.summary;
        // Rows made before the first delivery leave this false, so the page goes on loading until
        // a run that started with delivered records lands.
        rowsReady_ = delivered;
        refresh();
    });
}

void AccountantBillingScreen::refresh()
{
    if (!search_)
        return;
    // Filters the full list, not the last result, so deleting a letter from the search brings rows
    // back.
    filtered_ = finance::filterRows(allRows_, searchText_, selectedClass_);

    // Without a filter the totals already made in the pool are reused, which spares summing every
    // row on this thread. With one, the totals cover all matches, not just the page: a search that
    // leaves 12 rows on two pages sums all 12.
    const bool unfiltered = searchText_.isEmpty() && selectedClass_.isEmpty();
    const finance::BillingSummary summary = unfiltered ? allSummary_ : finance::summarize(filtered_);
    cardValues_[0]->setText(cediWhole(summary.receivable));
    cardValues_[1]->setText(cediWhole(summary.collected));
    cardValues_[2]->setText(cediWhole(summary.outstanding));
    cardValues_[3]->setText(formats::integerText(summary.rate()) + u'%');
    for (QLabel *value : cardValues_)
        value->setAccessibleDescription(value->text());
    showPage();
}

void AccountantBillingScreen::showPage()
{
    // rowsReady_ stays true through later changes of delivered records, so an update keeps the
    // current rows on screen instead of flashing the spinner.
    const bool loading = !feeRecords_ || !feeRecords_->delivered() || !rowsReady_;
    const finance::BillingPage shown = page();
    const int n = int(filtered_.size());
    // A school id with no store (nobody signed in) never loads; it reads as empty.
    const bool spinning = loading && feeRecords_;
    // The three conditions exclude each other and cover every case, so exactly one of spinner,
    // rows and empty state is visible.
    spinner_->setVisible(spinning);
    rowsScroll_->setVisible(!spinning && n > 0);
    empty_->setVisible(!spinning && n == 0);

    // A page's cards are made once and then given the rows of each page and
    // keystroke: making ten cards anew took longer than painting them.
    const int count = !spinning && n > 0 ? shown.last - shown.first + 1 : 0;
    {
        const finance::LayoutHold hold(rowsLayout_);
        // Cards are added when a page needs more and are not removed afterwards. After a page of
        // ten, a last page of three refills cards 0 to 2 and hides the other seven, which keep
        // their old rows until used again.
        while (rowCards_.size() < count) {
            auto *card = new BillingRowCard(
                [this](const finance::BillingRow &row) { showStudentActions(row); }, rowsLayout_->parentWidget());
            rowsLayout_->insertWidget(int(rowCards_.size()), card);
            rowCards_.append(card);
        }
        for (int i = 0; i < rowCards_.size(); ++i) {
            // `first` and `last` count from 1 and include both ends, while filtered_ counts from
            // 0. For "Showing 11–13", count is 13 - 11 + 1 = 3 and card 0 takes filtered_.at(10).
            if (i < count)
                rowCards_[i]->setRow(filtered_.at(shown.first - 1 + i));
            rowCards_[i]->setVisible(i < count);
        }
    }

    // Hidden when nothing matches, so the range text set below is not seen for an empty list.
    pager_->setVisible(n > 0);
    showing_->setText(QStringLiteral("Showing ") + formats::integerText(shown.first) + QStringLiteral("–") +
                      formats::integerText(shown.last) + QStringLiteral(" of ") + formats::integerText(n));
    pageLabel_->setText(formats::integerText(shown.shown) + QStringLiteral(" / ") + formats::integerText(shown.pages));
    // Stops the page buttons from stepping outside the range; with a single page both are
    // disabled.
    previous_->setEnabled(shown.shown >= 2);
    next_->setEnabled(shown.shown < shown.pages);
}

void AccountantBillingScreen::showStudentActions(const finance::BillingRow &row)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("studentActions"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(10);
    auto *title = new QLabel(row.studentName, content);
    title->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(title);
    column->addWidget(title);
    auto *line = plainLabel(row.className + QStringLiteral(" · Balance: ") + cediFixed(row.balance()), content);
    line->setObjectName(QStringLiteral("actionsBalance"));
    column->addWidget(line);
    // Opened before the buttons are made because their handlers capture the sheet in order to
    // dismiss it.
    BottomSheet *sheet = BottomSheet::open(this, content);
    QPointer<BottomSheet> sheetGuard(sheet);
    QPointer<AccountantBillingScreen> self(this);
    // Copied so that both actions use the school this row came from, even if the screen's school
    // changes while the sheet is open.
    const QString schoolId = this->schoolId();

    auto *statement = new QPushButton(finance::icons::receipt(), QStringLiteral("View Mini-Statement"), content);
    statement->setObjectName(QStringLiteral("viewStatementButton"));
    statement->setAccessibleName(statement->text());
    statement->setProperty("lvVariant", QStringLiteral("outlined"));
    // `row` is captured by value: the reference passed in belongs to a card, which may be given
    // another student while the sheet is open. The sheet and the screen are held by QPointer and
    // tested before use, since either may be gone by then.
    connect(statement, &QPushButton::clicked, this, [self, sheetGuard, row, schoolId] {
        if (sheetGuard)
            sheetGuard->dismiss();
        if (!self)
            return;
        // Without a navigator the sheet still closes, but no page opens.
        if (PageNavigator *navigator = PageNavigator::of(self))
            navigator->push(new AccountantMiniStatementScreen(ProviderContainer::current().finance(), schoolId,
                                                              row.studentId, row.studentName, row.className,
                                                              row.admissionNumber));
    });
    column->addWidget(statement);

    // A student who owes nothing, or has a credit, is offered the statement only.
    if (row.balance() > 0) {
        auto *link = new QPushButton(ShellIcons::payments(), QStringLiteral("Send Payment Link to Parent"), content);
        link->setObjectName(QStringLiteral("sendLinkButton"));
        link->setAccessibleName(link->text());
        // A link goes out only through a connected payment service: the hint
        // promises no more than that.
        const QString linkHint = QStringLiteral("Sends the parent an SMS and email with a payment link when a payment "
                                                "service is connected");
        link->setAccessibleDescription(linkHint);
        link->setProperty("lvVariant", QStringLiteral("outlined"));
        connect(link, &QPushButton::clicked, this, [self, sheetGuard, row, schoolId] {
            if (sheetGuard)
                sheetGuard->dismiss();
            // The amount passed on is that of the copied row, as it stood when the sheet was
            // opened.
            if (self)
                SendPaymentLinkSheet::open(self, schoolId, row.studentId, row.studentName, row.balance());
        });
        column->addWidget(link);
        auto *hint = plainLabel(linkHint, content);
        AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(hint);
        column->addWidget(hint);
    }
}

void AccountantBillingScreen::openCashUpload()
{
    // The finance provider and the school are looked up at the click, as in the class bill and new
    // bill actions, so nothing is held over from when the page was built.
    CashExcelUploadSheet::open(this, ProviderContainer::current().finance(), schoolId());
}

void AccountantBillingScreen::openBatchBilling()
{
    // Opens as a page on the navigator, unlike the other three actions, and does nothing if there
    // is none. The new page is not given the school id.
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(new BatchBillingScreen(ProviderContainer::current().finance()));
}

void AccountantBillingScreen::openClassBill()
{
    BulkFeeBillSheet::open(this, ProviderContainer::current().finance(), schoolId());
}

void AccountantBillingScreen::openNewBill()
{
    NewInvoiceSheet::open(this, ProviderContainer::current().finance(), schoolId());
}

}  // namespace lorvane
