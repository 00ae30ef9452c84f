/*
 * Lets the operator start a health scan by hand and shows its findings beside live counts of
 * schools and users. The constructor builds the parts that stay, which are the header with its
 * button, an empty container and the scan table, while rebuild() redraws only what is inside the
 * container. A new list leads to rebuild() alone; a change of the scan has the table present
 * itself first. Both scan buttons end in runScan(), which scans the newest school list. Opened
 * warnings are remembered by key, because the widgets that show them are replaced on each redraw.
 */
#include "lib/screens/superadmin/superadmin_diagnostics_screen.h"

#include "lib/screens/superadmin/superadmin_console_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/shell/scrolling_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "records/school_records.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// Compares the whole issue text, case included. An issue with new wording falls through to the
// general advice until it gets a branch here.
QString fixSuggestion(const QString &issue)
{
    if (issue == QLatin1String("No users registered"))
        return QStringLiteral("Create an admin account for this school in Admin Users, then share login credentials "
                              "with the school principal.");
    if (issue == QLatin1String("No active students"))
        return QStringLiteral("Ask the school admin to add students via Admin → Students after logging into the school portal.");
    if (issue == QLatin1String("School is inactive"))
        return QStringLiteral("Open School Registry and click Activate next to this school to restore access for all its users.");
    return QStringLiteral("Contact the platform support team for assistance with this issue.");
}

// The caller gets a finished card and changes nothing in it later: a new figure means a new card
// in the next rebuild(). The object name carries the label, as in "metric:Users", while the number
// inside is named "value" on each card.
QFrame *metricCard(const QString &label, const QString &value, const QColor &colour, QWidget *parent)
{
    auto *card = group_kit::borderedCard(parent);
    card->setObjectName(QStringLiteral("metric:") + label);
    auto *column = new QVBoxLayout(card);
    auto *mark = new QFrame(card);
    mark->setFixedSize(24, 4);
    mark->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(colour.name()));
    column->addWidget(mark);
    auto *number = group_kit::themedLabel(value, AppText::headlineMd(), card);
    number->setObjectName(QStringLiteral("value"));
    // Read as one: what is counted and how many.
    number->setAccessibleName(label + QStringLiteral(": ") + value);
    column->addWidget(number);
    column->addWidget(group_kit::themedLabel(label, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card));
    return card;
}

// Returns the card and, through `content`, the layout inside it, which already holds the title;
// what the caller adds comes below. `content` must not be null, as it is written without a check.
// The card owns the layout, so the caller can get back to the card with parentWidget().
QFrame *sectionCard(const QString &title, QWidget *parent, QVBoxLayout **content)
{
    auto *card = group_kit::borderedCard(parent);
    card->setObjectName(QStringLiteral("section:") + title);
    *content = new QVBoxLayout(card);
    (*content)->setContentsMargins(16, 14, 16, 14);
    (*content)->addWidget(group_kit::themedLabel(title, AppText::bodyLg().withWeight(700), card));
    return card;
}

}  // namespace

// Scan, button, container and table are all in place before the scan signal is connected and the
// listeners are set up, because those callbacks reach rebuild(), which uses the button and the
// container.
SuperAdminDiagnosticsScreen::SuperAdminDiagnosticsScreen(bool pushed, QWidget *parent)
    : QWidget(parent), scan_(new superadmin::TenantScan(this))
{
    setObjectName(QStringLiteral("SuperAdminDiagnosticsScreen"));
    TopBar *top = superadmin::consoleTopBar(this, QStringLiteral("Security Operations Centre"),
                                    QStringLiteral("Monitor platform security and system health"), pushed,
                                    QStringLiteral("Super Admin"), QStringLiteral("?"));
    QVBoxLayout *page = scrollingPage(this, top, {16, 16, 16, 32}, 16);
    QWidget *body = page->parentWidget();

    auto *header = new QFrame(body);
    header->setObjectName(QStringLiteral("socHeader"));
    // The first rule names the frame, so the dark background and the round corners stay off the
    // labels inside it, and the second turns those labels white.
    header->setStyleSheet(QStringLiteral("QFrame#socHeader{background:#1B2C4E;border-radius:14px;}"
                                         "QFrame#socHeader QLabel{color:white;}"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(18, 16, 18, 16);
    auto *headerTitle = new QLabel(QStringLiteral("Security Operations Centre"), header);
    AppText::headlineMd(AppColors::white()).applyTo(headerTitle);
    headerColumn->addWidget(headerTitle);
    auto *line = new QLabel(QStringLiteral("A full scan checks every tenant's accounts, students and status, and the infrastructure."), header);
    line->setWordWrap(true);
    AppText::bodyMd(AppColors::withOpacity(AppColors::white(), 0.75)).applyTo(line);
    headerColumn->addWidget(line);
    // Kept in a member because rebuild() disables it and changes its text while a scan runs.
    scanButton_ = new QPushButton(QStringLiteral("Run Full Security Scan"), header);
    scanButton_->setObjectName(QStringLiteral("fullScan"));
    scanButton_->setMinimumHeight(44);
    scanButton_->setCursor(Qt::PointingHandCursor);
    // Red with white text; the white on this red is large, bold text.
    scanButton_->setStyleSheet(QStringLiteral("QPushButton{background:#DC2626;color:white;border:none;border-radius:10px;font-weight:700;}"
                                              "QPushButton:disabled{background:#9B1C1C;color:white;}"));
    connect(scanButton_, &QPushButton::clicked, this, &SuperAdminDiagnosticsScreen::runScan);
    headerColumn->addWidget(scanButton_);
    page->addWidget(header);

    // A container of its own lets rebuild() clear everything in column_ without touching the
    // header above or the table below. The margins are zero because the page already has its own.
    auto *dynamic = new QWidget(body);
    column_ = new QVBoxLayout(dynamic);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    page->addWidget(dynamic);

    // Created without a parent, since it goes to the table as its trailing widget a few lines
    // below.
    auto *run = new QPushButton(QStringLiteral("Run Scan"));
    run->setObjectName(QStringLiteral("runScan"));
    run->setCursor(Qt::PointingHandCursor);
    connect(run, &QPushButton::clicked, this, &SuperAdminDiagnosticsScreen::runScan);
    // Here the table shows icons for the health and "OK" for a school without issues, where the
    // dashboard's table has dots and "None".
    table_ = new superadmin::TenantScanTable({QStringLiteral("Tenant Deep Scan"), QStringLiteral("Tap \"Run Scan\" to inspect each tenant."),
                                      QStringLiteral("OK"), true, fixSuggestion},
                                     body);
    // Presented once before any scan, so that the table opens with its prompt and the button.
    table_->present(*scan_, run);
    page->addWidget(table_);
    page->addStretch(1);

    // The table is outside the container that rebuild() redraws, so it has to be told of the
    // change separately.
    connect(scan_, &superadmin::TenantScan::changed, this, [this] {
        table_->present(*scan_);
        rebuild();
    });
    // A new list refreshes the figures but starts no scan. The diagnostics on show stay those of
    // the schools that were scanned.
    schoolsListener_ = SuperAdminDataService::allSchools(this, [this](const QList<FirestoreDoc> &schools) {
        schools_ = schools;
        rebuild();
    });
    usersListener_ = SuperAdminDataService::allUsers(this, [this](const QList<FirestoreDoc> &users) {
        // A deactivated account (a deleted school's people among them) signs
        // in nowhere and is no user of the system.
        users_.clear();
        // An account without the flag counts as active, because the default is true. Only a stored
        // false leaves it out of the user count and the role chips.
        for (const FirestoreDoc &user : users)
            if (user.boolOr(f::active, true))
                users_.append(user);
        rebuild();
    });
    // Fills the container for the first time, with a dash for each figure that needs a scan.
    rebuild();
}

SuperAdminDiagnosticsScreen::~SuperAdminDiagnosticsScreen() = default;

// Both buttons lead here. Only the one in the header is disabled during a scan; a click on the
// other is then ignored by run() itself, as is one made before any school has arrived.
void SuperAdminDiagnosticsScreen::runScan()
{
    scan_->run(schools_);
}

// The key is a fixed word, "suspended" or "health", and not the text on the button, so a warning
// stays open when its count changes from 2 to 3. A key also stays in the set while its warning is
// absent, and the warning comes back opened.
void SuperAdminDiagnosticsScreen::toggleWarning(const QString &key)
{
    if (openWarnings_.contains(key))
        openWarnings_.remove(key);
    else
        openWarnings_.insert(key);
    rebuild();
}

// Draws from the lists, the scan and openWarnings_ alone and reads nothing back from the old
// widgets, so it can run after any change and in any order of arrival.
void SuperAdminDiagnosticsScreen::rebuild()
{
    QWidget *body = column_->parentWidget();
    group_kit::clearLayout(column_);
    const bool running = scan_->running();
    // Done on each redraw, so the button also comes back by itself when the scan reports that it
    // has stopped.
    scanButton_->setEnabled(!running);
    scanButton_->setText(running ? QStringLiteral("Scanning…") : QStringLiteral("Run Full Security Scan"));

    // Comes from the live list and not from the scan, so this warning can appear before any scan
    // has run.
    qint64 suspended = 0;
    for (const FirestoreDoc &school : schools_)
        suspended += school.strOr(f::status) == QLatin1String("suspended");
    // A diagnostic without a student count adds 0. Everything but "healthy" is a problem: 3
    // healthy schools, 1 with a warning and 1 with an error give 2.
    qint64 students = 0, problems = 0;
    for (const TenantDiagnostic &d : scan_->diagnostics()) {
        students += d.activeStudents.value_or(0);
        problems += d.health != QLatin1String("healthy");
    }
    // Until a scan has finished, the two figures taken from it show a dash, since a 0 would read
    // as a result.
    const bool scanned = scan_->finished();

    auto *metrics = new QGridLayout;
    metrics->setSpacing(10);
    metrics->addWidget(metricCard(QStringLiteral("Schools"), QString::number(schools_.size()), AppColors::navy(), body), 0, 0);
    metrics->addWidget(metricCard(QStringLiteral("Users"), QString::number(users_.size()), AppColors::brown(), body), 0, 1);
    metrics->addWidget(metricCard(QStringLiteral("Students"), scanned ? QString::number(students) : QStringLiteral("—"),
                                  AppColors::blue(), body),
                       1, 0);
    metrics->addWidget(metricCard(QStringLiteral("Warnings"), scanned ? QString::number(problems) : QStringLiteral("—"),
                                  problems == 0 ? AppColors::green() : AppColors::chartRed(), body),
                       1, 1);
    auto *infra = superadmin::infrastructureCard(*scan_, body);
    // Metrics and infrastructure stand side by side from a width of 632 pixels, the 32 being the
    // page's two side margins: 640 gives 608 and a pair, 620 gives 588 and a stack. Both have the
    // stretch 1 and share the width equally.
    if (width() - 32 >= 600) {
        auto *pair = new QHBoxLayout;
        pair->setSpacing(16);
        pair->addLayout(metrics, 1);
        pair->addWidget(infra, 1);
        column_->addLayout(pair);
    } else {
        column_->addLayout(metrics);
        column_->addWidget(infra);
    }

    // Roles in the order they first occur in the list (which is by display name).
    QStringList order;
    // A hash keeps no order, so `order` holds the sequence and this holds the counts. Users with
    // the roles teacher, admin, teacher give the order teacher, admin and the counts 2 and 1.
    QHash<QString, int> tally;
    for (const FirestoreDoc &user : users_) {
        // Users without a role are gathered under one chip named "unknown" and so stay part of the
        // tally.
        const QString role = user.strOr(f::role, QStringLiteral("unknown"));
        if (!tally.contains(role))
            order.append(role);
        ++tally[role];
    }
    QVBoxLayout *rolesColumn = nullptr;
    column_->addWidget(sectionCard(QStringLiteral("User Roles"), body, &rolesColumn));
    // The layout's parent is the card that sectionCard() made, which makes the chips part of that
    // card.
    auto *chips = new QWidget(rolesColumn->parentWidget());
    auto *flow = new FlowLayout(8, 8, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString &role : order) {
        // replace() changes the string it is called on, so it works on a copy; the count is still
        // looked up under the stored role. A role "bus_driver" held by 4 users reads "bus driver:
        // 4".
        auto *chip = group_kit::themedLabel(QString(role).replace(QLatin1Char('_'), QLatin1Char(' ')) + QStringLiteral(": ")
                                          + QString::number(tally.value(role)),
                                      AppText::labelSm(), chips);
        chip->setObjectName(QStringLiteral("roleChip"));
        chip->setContentsMargins(10, 4, 10, 4);
        // Chips are replaced on each redraw, so the theme callback checks that its chip still
        // exists before it sets the colour.
        QPointer<QLabel> chipGuard(chip);
        AppTheme::follow(chip, [chipGuard] {
            if (chipGuard)
                chipGuard->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:12px;}")
                                             .arg(AppTheme::color(ThemeRole::SurfaceContainerHigh).name()));
        });
        flow->addWidget(chip);
    }
    rolesColumn->addWidget(chips);

    QVBoxLayout *warnings = nullptr;
    column_->addWidget(sectionCard(QStringLiteral("System Warnings"), body, &warnings));
    QWidget *warningsCard = warnings->parentWidget();
    if (suspended > 0) {
        const QString key = QStringLiteral("suspended");
        // Read from the set on each redraw; it decides both the arrow on the button and whether
        // the advice below is built at all.
        const bool open = openWarnings_.contains(key);
        auto *toggle = new QPushButton(superadmin::counted(suspended, QStringLiteral("school")) + QStringLiteral(" suspended")
                                           + (open ? QStringLiteral("  ▴") : QStringLiteral("  ▾")),
                                       warningsCard);
        toggle->setObjectName(QStringLiteral("warning:") + key);
        superadmin::styleTextButton(toggle, AppColors::chartRed());
        connect(toggle, &QPushButton::clicked, this, [this, key] { toggleWarning(key); });
        warnings->addWidget(toggle, 0, Qt::AlignLeft);
        if (open) {
            auto *fix = group_kit::themedLabel(
                QStringLiteral("Go to School Registry and click Activate next to each suspended school to restore access."),
                AppText::bodyMd(), warningsCard);
            fix->setObjectName(QStringLiteral("warningFix"));
            fix->setWordWrap(true);
            fix->setContentsMargins(16, 4, 0, 4);
            warnings->addWidget(fix);
        }
    }
    // Every school the scan found not healthy is a warning too: the count on
    // the Warnings card and this list say the same.
    if (scanned && problems > 0) {
        // This warning needs a finished scan as well as a problem, just as the figure on the card
        // does.
        const QString key = QStringLiteral("health");
        const bool open = openWarnings_.contains(key);
        auto *toggle = new QPushButton(superadmin::counted(problems, QStringLiteral("school")) + QStringLiteral(" not healthy")
                                           + (open ? QStringLiteral("  ▴") : QStringLiteral("  ▾")),
                                       warningsCard);
        toggle->setObjectName(QStringLiteral("warning:") + key);
        superadmin::styleTextButton(toggle, AppColors::chartRed());
        connect(toggle, &QPushButton::clicked, this, [this, key] { toggleWarning(key); });
        warnings->addWidget(toggle, 0, Qt::AlignLeft);
        if (open) {
            // Skips by the same test that counted the problems, so the opened list has as many
            // lines as the button says.
            for (const TenantDiagnostic &d : scan_->diagnostics()) {
                if (d.health == QLatin1String("healthy"))
                    continue;
                // A school can be unhealthy without a listed issue; the health word then stands
                // in, so the line does not end after the colon. Several issues are joined, as in
                // "No users registered; No active students".
                const QString issues = d.issues.isEmpty() ? d.health : d.issues.join(QStringLiteral("; "));
                // A school without a name is shown by its id, so the line can still be traced to
                // it.
                auto *fix = group_kit::themedLabel(d.name.value_or(d.schoolId) + QStringLiteral(": ") + issues,
                                             AppText::bodyMd(), warningsCard);
                fix->setObjectName(QStringLiteral("warningFix"));
                // Names and issues are data. Left to itself a label guesses the format, and a name
                // with tags in it would be drawn as rich text.
                fix->setTextFormat(Qt::PlainText);
                fix->setWordWrap(true);
                fix->setContentsMargins(16, 4, 0, 4);
                warnings->addWidget(fix);
            }
        }
    }
    // Exactly the opposite of the two conditions above, so the card holds either a warning or this
    // line and is not left with its title alone.
    if (suspended == 0 && !(scanned && problems > 0)) {
        auto *clear = group_kit::themedLabel(QStringLiteral("No system warnings — all clear."), AppText::bodyMd().withWeight(600),
                                       warningsCard);
        clear->setObjectName(QStringLiteral("allClear"));
        warnings->addWidget(clear);
    }
}

}  // namespace lorvane
