/*
 * Shows the platform's audit entries in a table fed by two live queries, one for entries and one
 * for schools. Each answer is stored in a member and followed by rebuild, which filters the stored
 * entries and refills the table. A new search text or school goes straight to rebuild and costs no
 * query, whereas a new limit replaces the audit query through listen. Filters therefore see only
 * the entries fetched under the current limit.
 */
#include "lib/screens/superadmin/superadmin_audit_screen.h"

#include "lib/screens/superadmin/superadmin_console_kit.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/screens/shared/school_icons.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/utils/formats.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// Field names read from an audit entry. Two of them are fallbacks: event stands in for a missing
// action, and description for missing details.
const QString kAction = QStringLiteral("action");
const QString kEvent = QStringLiteral("event");
const QString kResource = QStringLiteral("resource");
const QString kDetails = QStringLiteral("details");
const QString kDescription = QStringLiteral("description");
const QString kUserName = QStringLiteral("userName");
const QString kUserEmail = QStringLiteral("userEmail");
const QString kTimestamp = QStringLiteral("timestamp");

// Matches the exact, case-sensitive name. Other values, including the empty string passed for an
// entry with no resource, get the description icon.
QIcon resourceIcon(const QString &resource)
{
    if (resource == QLatin1String("students"))
        return ShellIcons::school();
    if (resource == QLatin1String("payments"))
        return ShellIcons::payments();
    if (resource == QLatin1String("grades"))
        return ShellIcons::gradeStar();
    if (resource == QLatin1String("attendance"))
        return ShellIcons::eventNote();
    if (resource == QLatin1String("feeTemplates"))
        return ShellIcons::receiptLong();
    if (resource == QLatin1String("announcements"))
        return ShellIcons::megaphone();
    if (resource == QLatin1String("users"))
        return ShellIcons::manageAccounts();
    if (resource == QLatin1String("school"))
        return ShellIcons::business();
    return school_icons::description();
}

}  // namespace

QString SuperAdminAuditScreen::fmtTime(const std::optional<QDateTime> &moment)
{
    if (!moment)
        return QStringLiteral("—");
    // Converted before the date is formatted, not just the time, so the day is the local one:
    // 23:30 UTC on 4 March reads as 00:30 on 5 March at UTC+1.
    const QDateTime local = moment->toLocalTime();
    return formats::dayMonthYear(local) + QStringLiteral(", ") + local.time().toString(QStringLiteral("HH:mm"));
}

// The order here matters: widgets first, then signal connections, then the queries, because their
// callbacks reach rebuild, which uses the label, the stack and the table.
SuperAdminAuditScreen::SuperAdminAuditScreen(bool pushed, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SuperAdminAuditScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("Track key actions and changes across the platform");
    options.showBack = pushed;
    options.onBell = [this] { NotificationsScreen::push(this); };
    const auto profile = shell::currentProfile();
    options.avatarText = superadmin::avatarLetter(profile ? profile->displayName : std::nullopt, QStringLiteral("Super Admin"),
                                          QStringLiteral("?"));
    outer->addWidget(new TopBar(QStringLiteral("System Audit Log"), options, this));
    auto *body = new QWidget(this);
    outer->addWidget(body, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    search_ = new QLineEdit(body);
    search_->setPlaceholderText(QStringLiteral("Search action, user, resource…"));
    search_->setAccessibleName(QStringLiteral("Search audit log"));
    search_->setMaxLength(100);
    search_->setClearButtonEnabled(true);
    column->addWidget(search_);
    auto *choices = new QHBoxLayout;
    school_ = new QComboBox(body);
    school_->setAccessibleName(QStringLiteral("School"));
    // The filter reads an item's data, not its text. "all" is the marker for no restriction, and
    // the other items carry a school id.
    school_->addItem(QStringLiteral("All Schools"), QStringLiteral("all"));
    choices->addWidget(school_, 1);
    limit_ = new QComboBox(body);
    limit_->setAccessibleName(QStringLiteral("Number of events"));
    for (int n : {50, 100, 250, 500})
        limit_->addItem(QStringLiteral("Last %1").arg(n), n);
    // Index 1 is the 100 entry, the same as the initial limitValue_. The two must agree, because
    // the signal that copies the choice is not connected yet.
    limit_->setCurrentIndex(1);
    choices->addWidget(limit_);
    column->addLayout(choices);
    count_ = group_kit::themedLabel(QStringLiteral("Loading…"), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), body);
    count_->setObjectName(QStringLiteral("eventCount"));
    column->addWidget(count_);

    views_ = new QStackedWidget(body);
    // rebuild picks these pages by number, so their order is fixed: 0 for waiting, 1 for the empty
    // note and 2 for the table.
    views_->addWidget(group_kit::waitingView(views_));
    views_->addWidget(group_kit::centredNote(QStringLiteral("No audit events found"), views_));
    table_ = new QTableWidget(0, 6, views_);
    table_->setObjectName(QStringLiteral("auditTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("TIMESTAMP"), QStringLiteral("USER"), QStringLiteral("SCHOOL"),
                                       QStringLiteral("ACTION"), QStringLiteral("RESOURCE"), QStringLiteral("DETAILS")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setWordWrap(true);
    table_->verticalHeader()->hide();
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One width per column, in the order of the header labels. The last is overridden by the
    // stretch set below.
    const int widths[] = {150, 160, 130, 120, 110, 190};
    for (int i = 0; i < 6; ++i)
        table_->setColumnWidth(i, widths[i]);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setMinimumSectionSize(60);
    table_->setAccessibleName(QStringLiteral("Audit events"));
    views_->addWidget(table_);
    column->addWidget(views_, 1);

    connect(search_, &QLineEdit::textChanged, this, &SuperAdminAuditScreen::rebuild);
    connect(school_, &QComboBox::currentIndexChanged, this, &SuperAdminAuditScreen::rebuild);
    connect(limit_, &QComboBox::currentIndexChanged, this, [this] {
        limitValue_ = limit_->currentData().toInt();
        listen();
    });
    // The schools can arrive before or after the entries. The table is redrawn as well as the box,
    // because its SCHOOL column shows names from this list.
    schoolsListener_ = SuperAdminDataService::allSchools(this, [this](const QList<FirestoreDoc> &schools) {
        schools_ = schools;
        rebuildSchools();
        rebuild();
    });
    listen();
    // The resource icons are tinted for the theme in use.
    AppTheme::follow(table_, [this] { rebuild(); });
}

SuperAdminAuditScreen::~SuperAdminAuditScreen() = default;

QString SuperAdminAuditScreen::countText() const
{
    return count_->text();
}

void SuperAdminAuditScreen::listen()
{
    // The previous query closes as its handle is replaced; what it fetched
    // stays shown until the new one answers.
    auditListener_ = SuperAdminDataService::systemAuditLogs(limitValue_, this, [this](const QList<FirestoreDoc> &entries) {
        entries_ = entries;
        // Set by the first answer and not cleared afterwards, so a change of limit does not bring
        // the waiting page back.
        loaded_ = true;
        rebuild();
    });
}

void SuperAdminAuditScreen::rebuildSchools()
{
    // The choice is remembered by school id, since names and positions in the list may differ
    // after an update.
    const QString chosen = school_->currentData().toString();
    // Clearing and refilling the box would otherwise fire currentIndexChanged and run rebuild on a
    // half-filled list. The caller runs it once when the box is complete.
    const QSignalBlocker block(school_);
    schoolNames_.clear();
    school_->clear();
    school_->addItem(QStringLiteral("All Schools"), QStringLiteral("all"));
    for (const FirestoreDoc &school : schools_) {
        const QString name = school.strOr(f::name, school.id());
        schoolNames_.insert(school.id(), name);
        school_->addItem(name, school.id());
    }
    // findData returns -1 when the chosen school is no longer listed, and the choice then falls
    // back to All Schools at index 0.
    const int index = school_->findData(chosen);
    school_->setCurrentIndex(index < 0 ? 0 : index);
}

// Works out the count, the visible page and the rows from stored state alone, so it can run again
// at any point after construction. Entries keep the order in which the query delivered them.
void SuperAdminAuditScreen::rebuild()
{
    if (!loaded_) {
        count_->setText(QStringLiteral("Loading…"));
        views_->setCurrentIndex(0);
        return;
    }
    const QString query = search_->text().toLower();
    const QString school = school_->currentData().toString();
    QList<FirestoreDoc> shown;
    for (const FirestoreDoc &entry : entries_) {
        // One match among email, action and resource is enough, as a substring and regardless of
        // case: "PAY" becomes "pay" and finds the resource "payments".
        if (!query.isEmpty() && !entry.strOr(kUserEmail).toLower().contains(query)
            && !entry.strOr(kAction).toLower().contains(query) && !entry.strOr(kResource).toLower().contains(query))
            continue;
        // An entry with no school id is compared as a line break, which matches no school in the
        // box, so it appears only under All Schools.
        if (school != QLatin1String("all") && entry.strOr(f::schoolId, QStringLiteral("\n")) != school)
            continue;
        shown.append(entry);
    }
    count_->setText(superadmin::counted(shown.size(), QStringLiteral("event")));
    if (shown.isEmpty()) {
        views_->setCurrentIndex(1);
        return;
    }
    views_->setCurrentIndex(2);
    // setRowCount deletes the items of surplus rows, and setItem deletes the item it replaces, so
    // the table is refilled without being cleared first.
    table_->setRowCount(shown.size());
    for (int row = 0; row < shown.size(); ++row) {
        const FirestoreDoc &e = shown.at(row);
        const auto name = e.str(kUserName);
        const auto email = e.str(kUserEmail);
        // With both a name and an email the cell has two lines, name first. With one of them it
        // shows that one, and with neither a dash.
        QString user = name.value_or(email.value_or(QStringLiteral("—")));
        if (name && email)
            user += QLatin1Char('\n') + *email;
        const auto schoolId = e.str(f::schoolId);
        // An id that has no entry in schoolNames_, as before the school list arrives, is shown as
        // it stands.
        const QString schoolText = !schoolId ? QStringLiteral("—") : schoolNames_.value(*schoolId, *schoolId);
        const QString action = e.str(kAction).value_or(e.str(kEvent).value_or(QStringLiteral("—"))).toUpper();
        const auto resource = e.str(kResource);
        const QString cells[] = {fmtTime(e.dateTime(kTimestamp)),
                                 user,
                                 schoolText,
                                 action,
                                 resource.value_or(QStringLiteral("—")),
                                 e.str(kDetails).value_or(e.str(kDescription).value_or(QStringLiteral("—")))};
        for (int c = 0; c < 6; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            // Column 4 is RESOURCE. The colour is baked into the pixmap, so a theme change needs
            // new icons, not just a repaint.
            if (c == 4)
                item->setIcon(QIcon(tintedPixmap(resourceIcon(resource.value_or(QString())), 16,
                                                 AppTheme::color(ThemeRole::OnSurfaceVariant), devicePixelRatioF())));
            table_->setItem(row, c, item);
        }
    }
    // Heights depend on wrapped text and on the two-line user cell, so they are measured once
    // every cell is in place.
    table_->resizeRowsToContents();
}

}  // namespace lorvane
