/*
 * Shows a school's staff leave requests as a live, filtered list of cards and lets pending ones be
 * approved or rejected. Each result of the listener replaces requests_, and rebuild() then makes
 * the heading, chips and cards again from it. Clicks do not change the cards directly: they set
 * filter_, rejectionOpenId_ or savingId_ and ask for a rebuild, which draws the new state. A
 * single rejection input lives as long as the tab and is moved into whichever card has the form
 * open, so typed text outlasts the cards. It must be taken out of the old column before that is
 * replaced.
 */
#include "lib/screens/admin/comms/leave_tab.h"

#include "lib/screens/admin/comms/comms_icons.h"
#include "lib/screens/admin/comms/comms_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/academics_service.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_badge.h"
#include "records/school_records.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
namespace v = records::value;
using people_kit::plainLabel;

namespace {

// The longest rejection reason kept with a request.
constexpr int kMaxNoteLength = 500;

// The order must match the chip labels in rebuild(), since a chip's index is looked up here. "all"
// is not a status; rebuild() tests for it separately.
const QStringList kFilters = {QStringLiteral("pending"), QStringLiteral("approved"), QStringLiteral("rejected"),
                              QStringLiteral("all")};

// A request without a status waits for review like a pending one.
QString statusOf(const FirestoreDoc &request)
{
    // A missing status and an empty one both end up as pending, so the count, the filter and the
    // card's buttons agree on such a request.
    const QString status = request.strOr(f::status);
    return status.isEmpty() ? v::leavePending : status;
}

}  // namespace

LeaveTab::LeaveTab(AcademicsService &academics, const QString &schoolId, QWidget *parent)
    : QWidget(parent), academics_(academics), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("LeaveTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new comms::LiveListPage(this);
    layout->addWidget(page_);

    // Made once with the tab as parent, and hidden until card() puts it into an open form.
    rejectionInput_ = people_kit::lineEdit(QStringLiteral("Reason for rejection"), kMaxNoteLength, this);
    rejectionInput_->setPlaceholderText(QStringLiteral("Reason for rejection (optional)\u2026"));
    rejectionInput_->hide();

    // Used for results and failures alike. Marking the page loaded ends the spinner, so a failed
    // query shows the empty box instead of waiting on.
    const auto deliver = [this](const QList<FirestoreDoc> &requests) {
        requests_ = requests;
        page_->setLoaded();
        rebuild();
    };
    // A failed query reads as an empty list.
    listener_ = academics_.leaveRequests(schoolId_, this, deliver, [deliver](const Error &) { deliver({}); });
}

LeaveTab::~LeaveTab() = default;

// Counts both end days: 2024-03-04 to 2024-03-06 is 2 days apart and gives "3 days", and the same
// date twice gives "1 day". A missing, empty or unreadable date gives a dash.
QString LeaveTab::dayCount(const std::optional<QString> &start, const std::optional<QString> &end)
{
    static const QString none = QStringLiteral("\u2014");
    if (!start || !end || start->isEmpty() || end->isEmpty())
        return none;
    const QDate from = QDate::fromString(*start, Qt::ISODate);
    const QDate to = QDate::fromString(*end, Qt::ISODate);
    if (!from.isValid() || !to.isValid())
        return none;
    const qint64 days = from.daysTo(to) + 1;
    return formats::integerText(days) + (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

QString LeaveTab::typeLabel(const QString &type)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("sick"), QStringLiteral("Sick / Medical")},
        {QStringLiteral("annual"), QStringLiteral("Annual Leave")},
        {QStringLiteral("personal"), QStringLiteral("Personal")},
        {QStringLiteral("compassionate"), QStringLiteral("Compassionate")},
        {QStringLiteral("professional-development"), QStringLiteral("Prof. Development")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    // A type not in the table is shown as it is stored.
    return labels.value(type, type);
}

// Replaces the whole column from the current state. The input is rescued first, then the column is
// reset, and the cards are made a slice at a time by fillRows().
void LeaveTab::rebuild()
{
    // The form's input takes the focus back when its card is made again.
    focusInput_ = focusInput_ || rejectionInput_->hasFocus();
    // The focus has to be read before this, because hiding the input takes it away. Giving it back
    // to the tab keeps it from being deleted with the old card, which resetColumn() is about to
    // drop.
    rejectionInput_->hide();
    rejectionInput_->setParent(this);
    QVBoxLayout *column = page_->resetColumn();
    QWidget *host = page_->column();
    column->addWidget(comms::heading(QStringLiteral("Staff Leave Requests"), host));

    int pending = 0;
    QList<FirestoreDoc> shown;
    // Pending requests are counted over the whole list, whatever the filter. With 3 pending and 2
    // approved under the approved filter, the chip says "Pending (3)" and two cards are shown.
    for (const FirestoreDoc &request : std::as_const(requests_)) {
        const QString status = statusOf(request);
        if (status == v::leavePending)
            ++pending;
        if (filter_ == QLatin1String("all") || status == filter_)
            shown << request;
    }
    chips_ = new comms::ChipRow(host);
    chips_->setChips({pending > 0 ? QStringLiteral("Pending (%1)").arg(formats::integerText(pending))
                                  : QStringLiteral("Pending"),
                      QStringLiteral("Approved"), QStringLiteral("Rejected"), QStringLiteral("All")},
                     int(kFilters.indexOf(filter_)));
    connect(chips_, &comms::ChipRow::chosen, this, [this](int index) {
        filter_ = kFilters.at(index);
        scheduleRebuild();
    });
    column->addWidget(chips_);

    if (shown.isEmpty()) {
        // The filter's own word goes into the sentence, as in "No approved leave requests"; for
        // all of them it is just "No leave requests".
        const QString word = filter_ == QLatin1String("all") ? QString() : filter_ + QLatin1Char(' ');
        column->addWidget(comms::emptyBox(comms::icons::calendar(),
                                          QStringLiteral("No ") + word + QStringLiteral("leave requests"), host));
        page_->showColumn();
        // There is no card to hold the form, so a wish for focus is dropped here and cannot take
        // the focus in a later rebuild.
        focusInput_ = false;
        return;
    }
    auto *cards = new comms::RowList(host, column->spacing());
    cards->setObjectName(QStringLiteral("leaveCards"));
    column->addWidget(cards);
    // The cards come on screen in slices, so the input can take the focus only once the slice with
    // its card is visible.
    connect(cards, &comms::RowList::rowsShown, this, [this, cards] {
        if (focusInput_ && rejectionInput_->isVisible()) {
            rejectionInput_->setFocus();
            focusInput_ = false;
        }
        // The last rows are on screen: the form is not among them.
        if (!isFilling(cards))
            focusInput_ = false;
    });
    // The list is captured by value because the cards are made over several turns, and requests_
    // may have been replaced by a new result before the last one.
    page_->fillRows(cards, int(shown.size()), [this, shown](int i) { return card(shown.at(i)); });
}

void LeaveTab::scheduleRebuild()
{
    // The cards are rebuilt after the click that asked for it has finished:
    // the clicked button is one of the widgets a rebuild deletes.
    rebuildSoon_.request();
}

// Makes one card from the request and the tab's state. A reviewed request gets no buttons, a
// pending one gets Approve and Reject, and the one named by rejectionOpenId_ gets the input with
// Confirm Reject and Cancel instead.
QWidget *LeaveTab::card(const FirestoreDoc &request)
{
    const QString id = request.id();
    const QString status = statusOf(request);
    // Without a save under way savingId_ is empty and equals no id, so the buttons stay enabled.
    const bool saving = savingId_ == id;

    auto *card = new QFrame(page_->column());
    card->setProperty("lvCard", true);
    card->setObjectName(QStringLiteral("leaveCard"));
    card->setAccessibleName(request.strOr(f::teacherName, QStringLiteral("\u2014")));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    const QString name = request.strOr(f::teacherName);
    auto *title = plainLabel(name.isEmpty() ? QStringLiteral("\u2014") : name, AppText::bodyLg().withWeight(700), card);
    title->setWordWrap(true);
    top->addWidget(title, 1);
    top->addWidget(new StatusBadge(status, card), 0, Qt::AlignTop);
    column->addLayout(top);

    const QString start = request.strOr(f::startDate);
    const QString end = request.strOr(f::endDate);
    const QString dot = QStringLiteral(" \u00B7 ");
    // The shown dates are the stored texts, while dayCount() gets the optional values, so a
    // missing date leaves its text blank and the count a dash.
    auto *dates = plainLabel(typeLabel(request.strOr(f::type)) + dot + start + QStringLiteral(" \u2013 ") + end + dot
                                 + dayCount(request.str(f::startDate), request.str(f::endDate)),
                             AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card);
    dates->setObjectName(QStringLiteral("leaveDates"));
    dates->setWordWrap(true);
    column->addWidget(dates);

    const QString reason = request.strOr(f::reason);
    if (!reason.isEmpty()) {
        auto *label = plainLabel(QStringLiteral("\u201C") + reason + QStringLiteral("\u201D"),
                                 AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card);
        QFont font = label->font();
        font.setItalic(true);
        label->setFont(font);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    const QString note = request.strOr(f::adminNote);
    if (!note.isEmpty()) {
        auto *label = plainLabel(QStringLiteral("Note: ") + note, AppText::bodyMd().withRole(ThemeRole::Error), card);
        label->setObjectName(QStringLiteral("leaveNote"));
        label->setWordWrap(true);
        column->addWidget(label);
    }

    // What follows is only for requests still waiting for review.
    if (status != v::leavePending)
        return card;

    // At most one card can pass this test, as there is one id and one input; an empty
    // rejectionOpenId_ differs from each id.
    if (rejectionOpenId_ != id) {
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto *approveButton = new QPushButton(QStringLiteral("Approve"), card);
        approveButton->setAccessibleName(QStringLiteral("Approve"));
        people_kit::styleToneButton(approveButton, people_kit::Tone::Success);
        approveButton->setEnabled(!saving);
        connect(approveButton, &QPushButton::clicked, this, [this, id] { approve(id); });
        auto *rejectButton = new QPushButton(QStringLiteral("Reject"), card);
        rejectButton->setAccessibleName(QStringLiteral("Reject"));
        people_kit::styleToneButton(rejectButton, people_kit::Tone::Error);
        rejectButton->setEnabled(!saving);
        connect(rejectButton, &QPushButton::clicked, this, [this, id] {
            // Opening the form here closes it on any other card; the typed
            // reason stays.
            rejectionOpenId_ = id;
            focusInput_ = true;
            scheduleRebuild();
        });
        buttons->addWidget(approveButton);
        buttons->addWidget(rejectButton);
        buttons->addStretch(1);
        column->addLayout(buttons);
        return card;
    }

    // Changing a widget's parent hides it, so show() is needed after the move. The input then
    // becomes visible together with the card.
    rejectionInput_->setParent(card);
    column->addWidget(rejectionInput_);
    rejectionInput_->show();
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *confirm = new QPushButton(QStringLiteral("Confirm Reject"), card);
    confirm->setAccessibleName(QStringLiteral("Confirm Reject"));
    people_kit::styleToneButton(confirm, people_kit::Tone::Error);
    confirm->setEnabled(!saving);
    connect(confirm, &QPushButton::clicked, this, [this, id] { reject(id); });
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), card);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    // Cancel drops the typed reason, unlike opening the form on another card, which keeps it.
    connect(cancel, &QPushButton::clicked, this, [this] {
        rejectionOpenId_.reset();
        rejectionInput_->clear();
        scheduleRebuild();
    });
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card;
}

// Marks the request as being saved, so the rebuild draws its buttons disabled, then sends the
// review. The card's new status is not set here; it comes with the listener's next result.
void LeaveTab::approve(const QString &requestId)
{
    savingId_ = requestId;
    scheduleRebuild();
    // A failed review shows nothing: the card stays as the store has it and
    // its buttons come back.
    const auto done = [this] {
        savingId_.reset();
        scheduleRebuild();
    };
    // The same handler follows success and failure, so the buttons cannot stay disabled after a
    // failed save. With the tab as context it does not run once the tab is gone.
    academics_.reviewLeaveRequest(schoolId_, requestId, QStringLiteral("approved"))
        .then(this, done)
        .onFailed(this, done);
}

// Works like approve(), but sends the typed reason along and closes the form when the attempt has
// ended. Until then rejectionOpenId_ stays set, so the card keeps its form with Confirm Reject
// disabled.
void LeaveTab::reject(const QString &requestId)
{
    savingId_ = requestId;
    // The reason is optional: blank input becomes an empty note, and card() shows no note line for
    // an empty one.
    const QString note = rejectionInput_->text().trimmed();
    scheduleRebuild();
    const auto done = [this] {
        savingId_.reset();
        rejectionOpenId_.reset();
        rejectionInput_->clear();
        scheduleRebuild();
    };
    academics_.reviewLeaveRequest(schoolId_, requestId, QStringLiteral("rejected"), note)
        .then(this, done)
        .onFailed(this, done);
}

}  // namespace lorvane
