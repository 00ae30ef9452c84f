/*
 * Shows a school's audit entries as a live list below a row of filter chips. subscribe() opens the
 * query for filter_; a result is kept in entries_ and ends in rebuild(), which makes the whole
 * column anew from filter_, awaiting_ and entries_. Choosing another chip changes filter_, empties
 * entries_ and subscribes again, so a loading ring stands in the column until the new result
 * comes. row() turns one entry into a widget when the page asks for it.
 */
#include "lib/screens/admin/comms/audit_tab.h"

#include "lib/screens/admin/comms/comms_icons.h"
#include "lib/screens/admin/comms/comms_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/communication_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/status_pill.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
namespace v = records::value;
using people_kit::plainLabel;

AuditTab::AuditTab(CommunicationService &communication, const QString &schoolId, QWidget *parent)
    : QWidget(parent), communication_(communication), schoolId_(schoolId), filter_(v::auditAll)
{
    setObjectName(QStringLiteral("AuditTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new comms::LiveListPage(this);
    layout->addWidget(page_);
    // Last, because the callback uses page_ and rebuild() fills it.
    subscribe();
}

// Members are destroyed in reverse order, so listener_, declared last, goes before the entries_
// that its callback writes.
AuditTab::~AuditTab() = default;

// The order here is the order of the chips, and an index into this list is what a chip press
// reports.
const QStringList &AuditTab::filters()
{
    static const QStringList list = {v::auditAll,  v::auditStudent, v::auditGrade, v::auditFee,
                                     v::auditAttendance, v::auditUser, v::auditSchool};
    return list;
}

QColor AuditTab::actionColor(const QString &action)
{
    if (action == v::auditCreate)
        return AppColors::green();
    if (action == v::auditUpdate)
        return AppColors::blue();
    if (action == v::auditDelete)
        return AppColors::chartRed();
    if (action == v::auditApprove)
        return AppColors::navy();
    if (action == v::auditReject)
        return AppColors::amber();
    // Matching is exact, so an empty action, shown as a dash, lands here too.
    return AppColors::textSecondary();
}

QString AuditTab::timeText(const QDateTime &moment)
{
    // Converted once for both parts, so the date moves with the hour: 23:30 UTC reads 01:30 of the
    // next day two hours east.
    const QDateTime local = moment.toLocalTime();
    return formats::slashDate(local.date()) + QLatin1Char(' ') + local.time().toString(QStringLiteral("HH:mm"));
}

void AuditTab::subscribe()
{
    // The old subscription ends first, so a late result of the old filter
    // cannot land in the new list.
    listener_ = {};
    awaiting_ = true;
    const auto deliver = [this](const QList<FirestoreDoc> &entries) {
        entries_ = entries;
        awaiting_ = false;
        page_->setLoaded();
        rebuild();
    };
    // A failure counts as an empty result: the ring gives way to the empty box instead of turning
    // on.
    listener_ = communication_.auditLogs(schoolId_, filter_, this, deliver,
                                             [deliver](const Error &) { deliver({}); });
}

// For the chip handler, which runs inside a signal of the chip row that rebuild() replaces.
void AuditTab::scheduleRebuild()
{
    rebuildSoon_.request();
}

void AuditTab::rebuild()
{
    QVBoxLayout *column = page_->resetColumn();
    // Taken after resetColumn(), which puts a new hidden column in place of the old one.
    QWidget *host = page_->column();
    column->addWidget(comms::heading(QStringLiteral("Audit Log"), host));
    auto *chips = new comms::ChipRow(host);
    chips->setChips(filters(), int(filters().indexOf(filter_)));
    connect(chips, &comms::ChipRow::chosen, this, [this](int index) {
        // ChipRow reports a tap on the chosen chip too; without this check it would drop the list
        // and subscribe again.
        if (filters().at(index) == filter_)
            return;
        filter_ = filters().at(index);
        // Before subscribe(), so that clearing cannot wipe what a prompt result has put there.
        entries_.clear();
        subscribe();
        scheduleRebuild();
    });
    column->addWidget(chips);
    if (awaiting_) {
        column->addWidget(new LoadingRing(32, host), 0, Qt::AlignHCenter);
    } else if (entries_.isEmpty()) {
        column->addWidget(comms::emptyBox(comms::icons::history(), QStringLiteral("No audit log entries"), host));
    } else {
        auto *box = new comms::RowBox(host);
        box->setObjectName(QStringLiteral("auditEntries"));
        column->addWidget(box);
        // Made from the list as it is now: a new result rebuilds.
        page_->fillRows(box, int(entries_.size()),
                        [this, entries = entries_](int i) { return row(entries.at(i)); });
        // fillRows() has already shown the column.
        return;
    }
    page_->showColumn();
}

// Returned without a parent; the list that fillRows() fills takes it over.
QWidget *AuditTab::row(const FirestoreDoc &entry)
{
    static const QString dash = QStringLiteral("\u2014");
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("auditRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    const QString action = entry.strOr(f::action);
    auto *pill = new StatusPill(action.isEmpty() ? dash : action, actionColor(action), row);
    pill->setObjectName(QStringLiteral("auditAction"));
    first->addWidget(pill);
    const QString resource = entry.strOr(f::resource);
    first->addWidget(plainLabel(resource.isEmpty() ? dash : resource,
                                AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
    first->addStretch(1);
    if (const auto moment = entry.dateTime(f::timestamp)) {
        auto *time = plainLabel(timeText(*moment), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row);
        time->setObjectName(QStringLiteral("auditTime"));
        first->addWidget(time);
    }
    column->addLayout(first);

    QString text = entry.strOr(f::details);
    if (text.isEmpty())
        text = entry.strOr(f::targetId);
    auto *details = comms::oneLineLabel(text.isEmpty() ? dash : text, AppText::bodyMd(), row);
    details->setObjectName(QStringLiteral("auditDetails"));
    column->addWidget(details);

    const QString by = entry.strOr(f::performedBy);
    if (!by.isEmpty()) {
        auto *label = plainLabel(QStringLiteral("by ") + by, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row);
        label->setObjectName(QStringLiteral("auditBy"));
        column->addWidget(label);
    }
    return row;
}

}  // namespace lorvane
