/*
 * Builds the fees page for a student or a parent from live data: balance cards, fee rows, term
 * bills, payments and, for a parent, sections for earlier schools. Changes in the fee sources lead
 * to scheduleRebuild(); rebuild() points the sources at the shown record, then picks a loading,
 * empty or not-linked face or, once the figures are ready, buildBody(). The rows are made anew
 * from the current lists, while the payment link and the sources outlive them. Buttons hold copies
 * of their records, and the preview methods turn these into documents when pressed.
 */
#include "lib/screens/shared/family/fees_view.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/screens/shared/family/earlier_school_fees.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/shared/family/fee_position.h"
#include "lib/screens/shared/family/payment_link_button.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/status_pill.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane {

using namespace family;
namespace f = records::field;

namespace {

// Marks a missing year or term inside a TermBill as well as on screen. It is compared by value, so
// code that hands a bill to DocumentExport must first turn it back into an empty string.
const QString kDash = QStringLiteral("—");

// A field that is absent and one that holds only blanks both give the dash, so callers have a
// single value to test for.
QString partOf(const FirestoreDoc &doc, const QString &field)
{
    const QString stored = doc.strOr(field).trimmed();
    return stored.isEmpty() ? kDash : stored;
}

// The day a fee record belongs to when it names no term: the day it was
// made, for a fee is made for its term (and may fall due in the next, as the
// program's default due day does); without that day, its due day.
std::optional<QDate> billingDay(const FirestoreDoc &fee)
{
    // Taken in local time: a fee made shortly before or after midnight UTC may belong to another
    // calendar day here, and at the edge of a term that would move it to another bill.
    if (const auto made = fee.dateTime(f::createdAt))
        return made->toLocalTime().date();
    if (const auto due = fee.data().constFind(f::dueDate); due != fee.data().constEnd()) {
        if (const auto moment = records::feeDueMoment(*due))
            return moment->date();
    }
    return std::nullopt;
}

QString termOfDay(const QDate &day)
{
    return StudentDataService::currentTerm(std::nullopt, day);
}

// The academic year starts in September and is named by both its calendar years: a day in March
// 2024 gives 2023/2024, one in September 2024 gives 2024/2025.
QString academicYearOfDay(const QDate &day)
{
    const int first = day.month() >= 9 ? day.year() : day.year() - 1;
    return QStringLiteral("%1/%2").arg(first).arg(first + 1);
}

// A line of figures (a fee, a payment, a term's bill) is one stop of the Tab
// key, read as "what: how much".
void presentRow(QWidget *row, const QString &name, const QString &value)
{
    row->setAccessibleName(name);
    row->setAccessibleDescription(value);
    presentAs(row, kFigure);
}

QLabel *whiteCaption(const QString &value, QWidget *parent)
{
    return text(value, AppText::labelCaps(AppColors::withOpacity(AppColors::white(), 0.85)), parent);
}

}  // namespace

// Groups the fees by year and term. Bills stand in the order in which their first fee appears, and
// the fees inside a bill keep their list order. Fees for terms 2, 1 and 2 of one year give two
// bills: term 2 with the first and third fee, then term 1 with the second.
QList<FeesView::TermBill> FeesView::termBills(const QList<FirestoreDoc> &fees)
{
    QList<TermBill> bills;
    for (const FirestoreDoc &fee : fees) {
        // Records the program bills carry no year, and often no term: they
        // belong to the term of the day they were made (or of their due day).
        // "Term 2" (as a group's levies store it) and "2" are one term.
        QString year = partOf(fee, f::academicYear);
        QString term = fee.strOr(f::term).trimmed().isEmpty() ? kDash : StudentDataService::termKey(fee.strOr(f::term));
        // The day fills only the parts the record leaves open; a stored year or term is kept even
        // if the day points elsewhere. With no valid day the dash remains, and such fees share a
        // bill with others that lack the same part.
        if (const std::optional<QDate> day = billingDay(fee); day && day->isValid()) {
            if (year == kDash)
                year = academicYearOfDay(*day);
            if (term == kDash)
                term = termOfDay(*day);
        }
        // Year and term must both be final here, since they are the key of the bill. Searching
        // before the gaps are filled would split one term into a dash bill and a dated one.
        auto it = std::find_if(bills.begin(), bills.end(),
                               [&](const TermBill &b) { return b.year == year && b.term == term; });
        if (it == bills.end())
            bills.append({year, term, {fee}});
        else
            it->fees.append(fee);
    }
    return bills;
}

// Adds in whole pesewas and divides once at the end, so fractions of a cedi don't gather rounding
// errors: 0.10 and 0.20 are added as 10 and 20 and give 0.30.
double FeesView::paidFor(const TermBill &bill)
{
    // What the fee records say was paid on them, as the fee screens show it:
    // payments recorded by the program carry no year or term, and reach a bill
    // only through the fee records they were allocated to.
    qint64 pesewas = 0;
    for (const FirestoreDoc &fee : bill.fees) {
        // The first of the two fields that holds a number counts, and the break skips the other. A
        // record with 50 in both adds 50, not 100; if the first holds something other than a
        // number, the second is still tried.
        for (const QString &key : {f::paid, f::amountPaid}) {
            const auto it = fee.data().constFind(key);
            if (it != fee.data().constEnd() && it->isNumber()) {
                pesewas += FeeBalance::toPesewas(it->toDouble());
                break;
            }
        }
    }
    return double(pesewas) / 100.0;
}

// The base class is built before config_, so config.texts is read before config is moved from.
// Swapping the two uses would hand the base an emptied value.
FeesView::FeesView(FamilyRole role, SchoolSettingsService &settings, Config config, bool asPage, QWidget *parent)
    : FamilyScreen(role, config.texts, asPage, parent), settings_(settings), config_(std::move(config))
{
    fees_ = new FeePosition(this);
    connect(fees_, &FeePosition::changed, this, &FeesView::scheduleRebuild);
    // Only a parent's view has a link button; for a student link_ stays null, which is why its
    // uses below test it first.
    if (role == FamilyRole::Parent) {
        link_ = new PaymentLinkButton(this);
        link_->hide();
    }
    showLoading();
    scheduleRebuild();
}

// The button has this view as its parent while it is parked and another one once it is placed in
// the body. A caller therefore gets it only when it is part of the page, and null otherwise.
PaymentLinkButton *FeesView::paymentLink() const
{
    return link_ && link_->parentWidget() != this ? link_ : nullptr;
}

void FeesView::followSchool(const QString &schoolId)
{
    // rebuild() calls this each time it runs; without the early return every pass would drop the
    // listener and blank the letterhead until the next answer.
    if (schoolId == letterheadSchool_)
        return;
    letterheadSchool_ = schoolId;
    // Reset before the new school answers, so that a document opened in between doesn't carry the
    // former school's heading.
    letterhead_ = SchoolLetterhead::fromDoc(std::nullopt);
    schoolListener_ = {};
    if (schoolId.isEmpty())
        return;
    // The answer asks for no rebuild, because no widget shows the letterhead. The previews read
    // letterhead_ when a button is pressed and so pick up the latest one.
    schoolListener_ = settings_.school(
        schoolId, this, [this](const std::optional<FirestoreDoc> &doc) { letterhead_ = SchoolLetterhead::fromDoc(doc); },
        [](const Error &) {});
}

void FeesView::rebuild()
{
    // Has to come before any of the branches below clears or replaces the body, as the button may
    // still sit in it from the last pass.
    if (link_) {
        // Kept across rebuilds: its state belongs to the child, not to the page.
        link_->setParent(this);
        link_->hide();
    }
    const FamilySubject &subject = source()->subject();
    // The fees need the record, not a class.
    const bool known = !subject.studentId().isEmpty()
                       && (subject.phase == FamilySubject::Phase::Ready
                           || subject.phase == FamilySubject::Phase::NotLinked);
    // Empty ids make the position stop and forget its figures when there is no record to follow.
    // follow() emits changed(), which schedules another rebuild; that pass brings the same ids,
    // follow() returns at once, and the cycle ends.
    fees_->follow(known ? subject.schoolId : QString(), known ? subject.studentId() : QString());
    followSchool(known ? subject.schoolId : QString());
    // Earlier schools are followed for a parent only. When no child is known the empty list
    // removes those of the child shown before.
    if (role() == FamilyRole::Parent)
        followEarlier(known && subject.child ? subject.child->earlier() : QList<EarlierRecord>());

    // The body's group names the balance only while the balance is shown.
    bodyHost()->setAccessibleName(QString());
    if (subject.phase == FamilySubject::Phase::Waiting) {
        face_ = Face::Loading;
        showLoading();
        return;
    }
    if (subject.phase == FamilySubject::Phase::NoChild) {
        face_ = Face::Empty;
        clearBody();
        return;
    }
    // Waiting and NoChild have returned by now, so what is left is a subject without a record id.
    // A student who has a record but no class goes on to the fees.
    if (!known) {
        face_ = Face::NotLinked;
        clearBody();
        addToBody(notice(QStringLiteral("Your account hasn't been linked to your student profile. Fee records will "
                                        "appear once your administrator links your account.")));
        addStretch();
        return;
    }
    // ready() and not settled(): while a changed list waits for its new balance, the page keeps
    // the former figure instead of falling back to the loading face.
    if (!fees_->ready()) {
        face_ = Face::Loading;
        showLoading();
        return;
    }
    buildBody();
}

void FeesView::followEarlier(const QList<EarlierRecord> &records)
{
    QList<EarlierRecord> followed;
    for (const EarlierSchoolFees *earlier : std::as_const(earlier_))
        followed.append(earlier->record());
    // The comparison includes the order. An unchanged list keeps the existing objects and the
    // figures they have already loaded; replacing them on each pass would start their queries
    // again, and their changed() would schedule the next pass.
    if (followed == records)
        return;
    // Any difference replaces the whole set. The objects are deleted before the list is emptied,
    // as the list holds the only pointers used to reach them, and deleting them also ends their
    // connections to this view.
    qDeleteAll(earlier_);
    earlier_.clear();
    for (const EarlierRecord &record : records) {
        auto *earlier = new EarlierSchoolFees(settings_, record, this);
        connect(earlier, &EarlierSchoolFees::changed, this, &FeesView::scheduleRebuild);
        earlier_.append(earlier);
    }
}

QString FeesView::childName() const
{
    const FirestoreDoc &record = source()->subject().record;
    return fmtName(record.strOr(f::firstName), record.strOr(f::lastName), record.strOr(f::otherNames));
}

// Reads the class from the record and not from the subject's className, which is filled in the
// Ready phase only. A record without a class gives the dash.
QString FeesView::childClass() const
{
    return source()->subject().record.str(f::className).value_or(kDash);
}

void FeesView::buildBody()
{
    // The page opened on its top bar while the fees were read.
    const bool arriving = face_ == Face::Loading;
    // The former face has to be noted before this point, because both outcomes below overwrite
    // face_.
    clearBody();
    addSwitcherIfMany();
    // The three dereferences rely on rebuild() having checked ready(); calling this method without
    // that check would read empty optionals.
    const QList<FirestoreDoc> &fees = *fees_->feeRecords();
    const QList<FirestoreDoc> &payments = *fees_->payments();
    const FeeBalance &balance = *fees_->balance();
    const bool earlierMoney = std::any_of(earlier_.cbegin(), earlier_.cend(),
                                          [](const EarlierSchoolFees *e) { return e->hasMoney(); });
    // The empty card needs all four to be missing. A child who is new at this school but has money
    // recorded at an earlier one still gets the full page, with that school's section at the end.
    if (!balance.hasMoneyData() && fees.isEmpty() && payments.isEmpty() && !earlierMoney) {
        face_ = Face::Empty;
        addToBody(emptyCard(family_icons::receiptFilled(), QStringLiteral("No fee records found"), config_.emptyHint));
        addStretch();
        return;
    }
    face_ = Face::Fees;
    addToBody(balanceCards(balance));

    // The button joins the page only while something is owed. Otherwise it stays hidden under this
    // view, where rebuild() parked it.
    if (link_ && balance.owes()) {
        const FamilySubject &subject = source()->subject();
        const QString name = (subject.record.strOr(f::firstName) + QLatin1Char(' ') + subject.record.strOr(f::lastName))
                                 .trimmed();
        link_->setTarget(subject.schoolId, subject.studentId(), name, balance.outstanding());
        addToBody(link_);
    } else if (link_) {
        const FamilySubject &subject = source()->subject();
        // Still told which child is shown, so a switch resets a sent link.
        link_->setTarget(subject.schoolId, subject.studentId(), QString(), 0);
    }

    if (!fees.isEmpty()) {
        QList<QWidget *> rows;
        for (const FirestoreDoc &fee : fees)
            rows.append(feeRow(fee));
        addToBody(sectionCard(QStringLiteral("Fee Schedule"), rows));
        QList<QWidget *> bills;
        for (const TermBill &bill : termBills(fees))
            bills.append(billRow(bill));
        addToBody(sectionCard(QStringLiteral("Term Bills"), bills));
    }
    if (!payments.isEmpty()) {
        QList<QWidget *> rows;
        for (const FirestoreDoc &payment : payments)
            rows.append(paymentRow(payment));
        addToBody(sectionCard(QStringLiteral("Payment History"), rows));
    }
    for (const EarlierSchoolFees *earlier : std::as_const(earlier_)) {
        if (earlier->hasMoney())
            addToBody(earlierSection(*earlier));
    }
    addStretch();
    // Focus moves only on the first build after the loading face. Doing it on each rebuild would
    // pull a reader away from their place whenever a live list changes.
    if (arriving)
        focusContentFromFrame(bodyHost());
}

QWidget *FeesView::earlierSection(const EarlierSchoolFees &earlier)
{
    // The school's own figures, apart from the present school's balance: each
    // school collects its own fees.
    const QString school = earlier.schoolName().isEmpty() ? QStringLiteral("Previous school") : earlier.schoolName();
    QList<QWidget *> rows;
    // Balance and payments are tested separately, since nothing here requires the earlier position
    // to be ready; a part that has not arrived simply adds no rows.
    if (const std::optional<FeeBalance> &balance = earlier.position()->balance()) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->addWidget(text(QStringLiteral("Outstanding at ") + school, AppText::bodyMd().withWeight(600), row, true),
                        1);
        QLabel *owed = text(balance->owes() ? StudentDataService::fmtGHS(balance->outstanding())
                                            : QStringLiteral("Paid in full"),
                            AppText::bodyMd().withWeight(700), row);
        owed->setObjectName(QStringLiteral("earlierBalance"));
        line->addWidget(owed);
        presentRow(row, QStringLiteral("Outstanding at ") + school, owed->text());
        rows.append(row);
    }
    for (const FirestoreDoc &fee : earlier.openFees())
        rows.append(feeRow(fee));
    // Passes the earlier school's letterhead by address for the length of the call. paymentRow()
    // copies it for the receipt button, which may be pressed after this object has been replaced.
    if (const auto &payments = earlier.position()->payments()) {
        for (const FirestoreDoc &payment : *payments)
            rows.append(paymentRow(payment, &earlier.letterhead()));
    }
    QFrame *section = sectionCard(school + QStringLiteral(" · previous school"), rows);
    section->setObjectName(QStringLiteral("earlierSchool"));
    return section;
}

QWidget *FeesView::balanceCards(const FeeBalance &balance)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QFrame *dark = navyCard(holder);
    dark->setObjectName(QStringLiteral("balanceCard"));
    // The rules in the style sheet select the card by its object name, so they have to be renamed
    // together with it; otherwise the card would lose its navy look.
    dark->setStyleSheet(dark->styleSheet().replace(QStringLiteral("navyCard"), QStringLiteral("balanceCard")));
    // The cast relies on navyCard() giving its card a vertical box layout. The same holds for
    // card() further down.
    auto *darkColumn = static_cast<QVBoxLayout *>(dark->layout());
    const QString caption = role() == FamilyRole::Parent
                                ? source()->subject().firstName().toUpper() + QStringLiteral("'S OUTSTANDING BALANCE")
                                : QStringLiteral("CURRENT OUTSTANDING");
    darkColumn->addWidget(whiteCaption(caption, dark));
    QLabel *amount = balance.owes()
                         ? text(StudentDataService::fmtGHS(balance.outstanding()), AppText::displayLg(AppColors::white()), dark)
                         : text(QStringLiteral("PAID IN FULL"), AppText::displayLg(AppColors::green()), dark);
    amount->setObjectName(QStringLiteral("outstandingBalance"));
    // The figures are stops of the Tab key, each read as its name and value.
    amount->setAccessibleName(role() == FamilyRole::Parent
                                  ? source()->subject().firstName() + QStringLiteral("'s outstanding balance")
                                  : QStringLiteral("Current outstanding"));
    if (!balance.owes())
        amount->setAccessibleDescription(QStringLiteral("Paid in full"));
    presentAs(amount, kFigure);
    // The page's group carries the balance: a screen reader says it as the
    // page opens, whichever of its controls takes the focus.
    bodyHost()->setAccessibleName(QAccessible::queryAccessibleInterface(amount)->text(QAccessible::Name));
    darkColumn->addWidget(amount);
    auto *totals = new QHBoxLayout;
    totals->setSpacing(24);
    // Takes the label in normal case and raises it for the caption only, so the accessible name
    // stays as written. The sum comes in pesewas: 12345 is shown as 123.45.
    const auto total = [&](const QString &label, qint64 pesewas) {
        auto *box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(whiteCaption(label.toUpper(), dark));
        QLabel *figure = text(StudentDataService::fmtGHS(double(pesewas) / 100.0),
                              AppText::bodyLg(AppColors::white()).withWeight(700), dark);
        figure->setAccessibleName(label);
        presentAs(figure, kFigure);
        box->addWidget(figure);
        totals->addLayout(box);
    };
    total(QStringLiteral("Total fees"), balance.feesPesewas);
    // Counts verified payments only, so a payment listed below with another status doesn't raise
    // this total.
    total(QStringLiteral("Total paid"), balance.verifiedPesewas);
    totals->addStretch(1);
    darkColumn->addLayout(totals);
    column->addWidget(dark);

    const int percent = balance.paidPercent();
    QFrame *share = card(holder, 16, 8);
    auto *shareColumn = static_cast<QVBoxLayout *>(share->layout());
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    // The verified mark needs the full 100 percent; at 99 the payments icon is still shown.
    if (percent < 100)
        top->addWidget(screen_kit::iconLabel(family_icons::paymentsFilled(), 24,
                                            [] { return AppTheme::color(ThemeRole::Primary); }, share));
    else
        top->addWidget(screen_kit::iconLabel(family_icons::verified(), 24, [] { return onCard(AppColors::green()); },
                                            share));
    auto *percentText = text(QString::number(percent) + QStringLiteral("% Paid"), AppText::headlineMd(), share);
    percentText->setObjectName(QStringLiteral("paidPercent"));
    top->addWidget(percentText, 1);
    shareColumn->addLayout(top);
    auto *bar = new QProgressBar(share);
    bar->setRange(0, 100);
    bar->setValue(percent);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    // The bar draws no text of its own, so this name is what tells a screen reader what the value
    // measures.
    bar->setAccessibleName(QStringLiteral("Share of the fees paid"));
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                      " QProgressBar::chunk { background: %2; border-radius: 4px; }")
                           .arg(AppColors::track().name(), AppColors::green().name()));
    shareColumn->addWidget(bar);
    column->addWidget(share);
    return holder;
}

// Serves both the fee schedule and the open fees of an earlier school. The row collects its parts
// as it lays them out, and presentRow() then offers them as one spoken line.
QWidget *FeesView::feeRow(const FirestoreDoc &fee)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(feeTitle(fee), AppText::bodyMd().withWeight(600), row, true));
    const QString sub = feeSubtitle(fee);
    if (!sub.isEmpty())
        names->addWidget(text(sub, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
    line->addLayout(names, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    auto *amount = text(StudentDataService::fmtGHS(fee.doubleOr(f::amount)), AppText::bodyMd().withWeight(700), row);
    amount->setAlignment(Qt::AlignRight);
    right->addWidget(amount, 0, Qt::AlignRight);
    QStringList value{amount->text()};
    // A fee without a status gets no pill, and its spoken value is then the amount alone.
    if (const auto status = fee.str(f::status)) {
        auto *pill = new StatusPill(*status, statusColor(*status), row);
        value.append(pill->text());
        right->addWidget(pill, 0, Qt::AlignRight);
    }
    line->addLayout(right);
    presentRow(row, sub.isEmpty() ? feeTitle(fee) : feeTitle(fee) + QStringLiteral(", ") + sub,
               value.join(QStringLiteral(", ")));
    return row;
}

// A null letterhead means the payment belongs to the present school; earlierSection() passes the
// one of the earlier school.
QWidget *FeesView::paymentRow(const FirestoreDoc &payment, const SchoolLetterhead *letterhead)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(paymentTitle(payment), AppText::bodyMd().withWeight(600), row, true));
    names->addWidget(text(paymentSubtitle(payment), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
    line->addLayout(names, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    auto *amount = accentText(StudentDataService::fmtGHS(payment.doubleOr(f::amount)),
                              AppText::bodyMd().withWeight(700), AppColors::green(), row);
    right->addWidget(amount, 0, Qt::AlignRight);
    const QString status = payment.strOr(f::status);
    auto *pill = new StatusPill(status, statusColor(status), row);
    right->addWidget(pill, 0, Qt::AlignRight);
    presentRow(row, paymentTitle(payment) + QStringLiteral(", ") + paymentSubtitle(payment),
               amount->text() + QStringLiteral(", ") + pill->text());
    // Receipts are offered to a parent only, and only for a verified payment; with another status
    // the row ends at its pill.
    if (role() == FamilyRole::Parent && status == records::value::paymentVerified) {
        auto *receipt = new QPushButton(QStringLiteral("View Receipt"), row);
        receipt->setProperty("lvVariant", QStringLiteral("text"));
        receipt->setCursor(Qt::PointingHandCursor);
        // Held by value, because the list this reference comes from is replaced by the next
        // delivery while the button may still be on screen.
        const FirestoreDoc copy = payment;
        // A receipt bears the letterhead of the school that issued it.
        const std::optional<SchoolLetterhead> issuer =
            letterhead ? std::optional<SchoolLetterhead>(*letterhead) : std::nullopt;
        // Without an issuer, letterhead_ is read at the press and not when the row is built, so a
        // letterhead that arrives later still reaches the receipt.
        connect(receipt, &QPushButton::clicked, this,
                [this, copy, issuer] { previewReceipt(copy, issuer.value_or(letterhead_)); });
        right->addWidget(receipt, 0, Qt::AlignRight);
    }
    line->addLayout(right);
    return row;
}

// Joins what is known: term and year with a dot between them, either one alone, or a fixed phrase
// when both are the dash.
QString FeesView::billTitle(const TermBill &bill)
{
    const QString term = DocumentExport::termText(bill.term == kDash ? QString() : bill.term);
    const QString year = bill.year == kDash ? QString() : bill.year;
    if (term.isEmpty())
        return year.isEmpty() ? QStringLiteral("Fees of no named term") : year;
    return year.isEmpty() ? term : term + QStringLiteral(" · ") + year;
}

QWidget *FeesView::billRow(const TermBill &bill)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    const QString title = billTitle(bill);
    names->addWidget(text(title, AppText::bodyMd().withWeight(600), row));
    double due = 0;
    qint64 duePesewas = 0;
    // Adds the full amounts of the fees and takes off nothing already paid. Two fees of 100 with
    // 50 paid on one show 200 here; the paid share is handed to the document by previewBill().
    for (const FirestoreDoc &fee : bill.fees)
        duePesewas += FeeBalance::toPesewas(fee.doubleOr(f::amount));
    due = double(duePesewas) / 100.0;
    const QString totalDue = QStringLiteral("Total due: ") + StudentDataService::fmtGHS(due);
    names->addWidget(text(totalDue, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
    presentRow(row, title, totalDue);
    line->addLayout(names, 1);
    auto *preview = new QPushButton(QStringLiteral("Preview Bill"), row);
    preview->setProperty("lvVariant", QStringLiteral("text"));
    preview->setIcon(family_icons::receiptFilled());
    // The bills are a temporary list in buildBody(), gone once the page is built, so the button
    // keeps its own copy together with the fees inside it.
    const TermBill copy = bill;
    connect(preview, &QPushButton::clicked, this, [this, copy] { previewBill(copy); });
    line->addWidget(preview);
    return row;
}

// Uses the bill as it was when its row was built, but reads the child's record and the letterhead
// at the press. The amount paid is worked out from the bill's own fees.
void FeesView::previewBill(const TermBill &bill)
{
    const FirestoreDoc &record = source()->subject().record;
    const double paid = paidFor(bill);
    auto *page = new DocumentPreviewPage(
        QStringLiteral("Term Bill"),
        DocumentExport::termBillPdf(bill.year == kDash ? QString() : bill.year,
                                    record.str(f::admissionNumber).value_or(QString()), childClass(), bill.fees,
                                    letterhead_, childName(), paid, bill.term == kDash ? QString() : bill.term));
    // The page is created without a parent. If this view sits in no navigator there is nobody to
    // show or own it, so it is deleted here instead of leaking.
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(page);
    else
        page->deleteLater();
}

// Shorthand for a payment made at the present school.
void FeesView::previewReceipt(const FirestoreDoc &payment)
{
    previewReceipt(payment, letterhead_);
}

// The letterhead is a parameter because a receipt from an earlier school must not bear the present
// one's; the receipt number is derived from the payment itself.
void FeesView::previewReceipt(const FirestoreDoc &payment, const SchoolLetterhead &letterhead)
{
    auto *page = new DocumentPreviewPage(
        QStringLiteral("Receipt"), DocumentExport::receiptPdf(childClass(), payment,
                                                              DocumentExport::receiptNumberFor(payment), letterhead,
                                                              childName()));
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(page);
    else
        page->deleteLater();
}

}  // namespace lorvane
