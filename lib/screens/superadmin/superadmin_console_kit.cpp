/*
 * Supplies what the super admin console's screens share: a scan over the schools, a card and a
 * table that present it, the role and password actions, and small icons and colours. TenantScan
 * emits changed whenever its state moves, and its owner then builds a new card or calls present on
 * the table, as neither listens to the scan itself. The two user actions work asynchronously and
 * report through a notice and an optional callback, skipping both once their anchor widget is
 * gone.
 */
#include "lib/screens/superadmin/superadmin_console_kit.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/svg_icons.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/pressable.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane::superadmin {

namespace f = records::field;

namespace {

// The match is case-sensitive, and a value other than the three known words gets grey.
QColor healthColor(const QString &health)
{
    if (health == QLatin1String("healthy"))
        return AppColors::green();
    if (health == QLatin1String("warning"))
        return AppColors::amber();
    if (health == QLatin1String("critical"))
        return AppColors::chartRed();
    return AppColors::grey();
}

// Knows the same three words as healthColor, so a new health value has to be added to both. The
// symbol lets the state be read without relying on colour.
QString healthSymbol(const QString &health)
{
    if (health == QLatin1String("healthy"))
        return QStringLiteral("✔");
    if (health == QLatin1String("warning"))
        return QStringLiteral("▲");
    if (health == QLatin1String("critical"))
        return QStringLiteral("✖");
    return QStringLiteral("?");
}

// A label drawn in `accent`, made legible on the card of either theme.
QLabel *accentLabel(const QString &text, const TextStyle &style, const QColor &accent, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names and issue texts are data, so characters such as < are shown literally instead of being
    // read as rich text.
    label->setTextFormat(Qt::PlainText);
    QPointer<QLabel> guard(label);
    // A legible shade depends on the card behind it, so it is worked out again when the theme
    // changes. The guard covers a label that has been deleted by then.
    AppTheme::follow(label, [guard, style, accent] {
        if (guard)
            style.withColor(screen_kit::legibleOn(accent, AppTheme::color(ThemeRole::Card))).applyTo(guard);
    });
    return label;
}

QLabel *dot(const QColor &colour, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    // A radius of half the side turns the square into a circle: size 8 gives radius 4. Unlike
    // accentLabel, the colour is set once and does not follow the theme.
    label->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(colour.name()).arg(size / 2));
    return label;
}

}  // namespace

// Adds an s for every number but one: "0 events", "1 event", "5 events". The word must therefore
// have a regular plural.
QString counted(qint64 n, const QString &word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

// Runs the diagnostics, then measures the latency, and publishes both in one step, so listeners do
// not see new diagnostics beside an old latency. A call with no schools, or while a scan is under
// way, does nothing and emits nothing.
void TenantScan::run(const QList<FirestoreDoc> &schools)
{
    if (schools.isEmpty() || running_)
        return;
    // Set before the signal, so listeners already see a running scan, and before the work starts,
    // so a second call is turned away.
    running_ = true;
    emit changed();
    QPointer<TenantScan> self(this);
    SuperAdminDataService::runDiagnostics(schools)
        .then(this,
              [self](const QList<TenantDiagnostic> &results) {
                  // This step returns a future itself. unwrap flattens it, so the next step
                  // receives the pair and a failure in either stage reaches the handlers below.
                  // The diagnostics travel in the pair because the latency answer carries only the
                  // time.
                  return SuperAdminDataService::pingLatency().then(
                      [results](std::optional<qint64> ms) { return std::make_pair(results, ms); });
              })
        .unwrap()
        .then(this, [self](const std::pair<QList<TenantDiagnostic>, std::optional<qint64>> &outcome) {
            if (!self)
                return;
            // The members are all set before changed is emitted, so a listener that redraws reads
            // a complete result. finished_ is not reset when another scan starts, which keeps the
            // earlier results on show meanwhile.
            self->diagnostics_ = outcome.first;
            self->latency_ = outcome.second;
            self->running_ = false;
            self->finished_ = true;
            emit self->changed();
        })
        .onFailed(this, [self](const Error &) {
            // The earlier results stay; the scan can be asked for again.
            if (self)
                self->stopped();
        })
        .onCanceled(this, [self] {
            // A scan whose store went away mid-way ends as well.
            if (self)
                self->stopped();
        });
}

// Ends a scan that brought no result. finished_ is left alone, so after a failed first scan the
// table goes back to its prompt, while after a later one it shows the earlier results. The check
// on running_ keeps a repeated call from emitting again.
void TenantScan::stopped()
{
    if (!running_)
        return;
    running_ = false;
    emit changed();
}

// The card is a snapshot of the scan at this moment, so it must be built again to show a newer
// state.
QFrame *infrastructureCard(const TenantScan &scan, QWidget *parent)
{
    auto *card = group_kit::borderedCard(parent);
    card->setObjectName(QStringLiteral("infrastructureCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    // The identity row rests on whether a user is signed in now, not on the scan, so it has a
    // state even before the first one.
    const bool signedIn = CloudApp::identity().currentUser().has_value();
    const bool probed = scan.finished();
    const bool reached = probed && scan.latency().has_value();
    struct Service {
        QString name, role;
        std::optional<bool> online;  // none: not measured yet
        QString latency;
    };
    // The database and the server side share one measurement, so their rows agree. A latency of 42
    // gives "Online" and "42ms" in both; a finished scan without a latency gives "Unreachable" and
    // a dash; before a finished scan the state stays empty.
    const std::optional<bool> storeState = probed ? std::optional<bool>(reached) : std::nullopt;
    const QString storeLatency =
        !probed ? QStringLiteral("—") : (reached ? QString::number(*scan.latency()) + QStringLiteral("ms") : QStringLiteral("—"));
    const QList<Service> services = {
        {QStringLiteral("Embedded database"), QStringLiteral("Database"), storeState, storeLatency},
        {QStringLiteral("Identity service"), QStringLiteral("Authentication"), signedIn, QStringLiteral("—")},
        {QStringLiteral("Server side"), QStringLiteral("Rules & callables"), storeState, storeLatency},
        {QStringLiteral("File storage"), QStringLiteral("Files"), std::nullopt, QStringLiteral("—")},
    };
    bool allOnline = true;
    // A service that was not measured counts as not online here, so a single unknown is enough for
    // "Not all confirmed".
    for (const Service &s : services)
        allOnline = allOnline && s.online.value_or(false);
    auto *head = new QHBoxLayout;
    head->addWidget(group_kit::themedLabel(QStringLiteral("Platform Infrastructure"), AppText::bodyLg().withWeight(700), card), 1);
    auto *overall = accentLabel(allOnline ? QStringLiteral("All Online") : QStringLiteral("Not all confirmed"),
                                AppText::labelSm().withWeight(600), allOnline ? AppColors::green() : AppColors::grey(), card);
    overall->setObjectName(QStringLiteral("infraOverall"));
    head->addWidget(overall);
    column->addLayout(head);
    for (const Service &s : services) {
        auto *row = new QHBoxLayout;
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(group_kit::themedLabel(s.name, AppText::bodyMd().withWeight(600), card));
        names->addWidget(group_kit::themedLabel(s.role, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card));
        row->addLayout(names, 1);
        auto *latency = group_kit::themedLabel(s.latency, AppText::labelSm(), card);
        latency->setObjectName(QStringLiteral("latency:") + s.name);
        row->addWidget(latency);
        // An empty state is grey, kept apart from the red of a service that was measured and did
        // not answer. The text beside the dot uses the same colour.
        const QColor colour = !s.online ? AppColors::grey() : (*s.online ? AppColors::green() : AppColors::chartRed());
        row->addWidget(dot(colour, 8, card));
        auto *state = accentLabel(!s.online ? QStringLiteral("Not probed")
                                            : (*s.online ? QStringLiteral("Online") : QStringLiteral("Unreachable")),
                                  AppText::labelSm().withWeight(600), colour, card);
        state->setObjectName(QStringLiteral("state:") + s.name);
        // The database and the server side wait for the probe; storage has none.
        if (!s.online && s.name != QLatin1String("File storage"))
            state->setText(QStringLiteral("Not checked"));
        row->addWidget(state);
        column->addLayout(row);
    }
    return card;
}

TenantScanTable::TenantScanTable(Style style, QWidget *parent) : QFrame(parent), style_(std::move(style))
{
    setObjectName(QStringLiteral("tenantScanTable"));
    setProperty("lvCard", true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    // A layout of its own inside the card, so present can empty and refill it while the outer
    // margins stay.
    body_ = new QVBoxLayout;
    column->addLayout(body_);
}

// Flips whether a school's issues are shown, then redraws from the scan last presented. Before the
// first present only the set changes. The set holds school ids, not row numbers, so an open school
// stays open when a later scan returns the rows in another order.
void TenantScanTable::toggle(const QString &schoolId)
{
    if (expanded_.contains(schoolId))
        expanded_.remove(schoolId);
    else
        expanded_.insert(schoolId);
    if (scan_)
        present(*scan_);
}

// Rebuilds the whole table from the scan. Both arguments are remembered: toggle draws again from
// the stored scan pointer, so the scan must live as long as the table can be pressed, and a
// trailing widget given once stays in use when later calls leave it out.
void TenantScanTable::present(const TenantScan &scan, QWidget *trailing)
{
    scan_ = &scan;
    if (trailing)
        trailing_ = trailing;
    if (trailing_) {
        // Kept out of the layout that is cleared below, which deletes what it holds.
        for (int i = 0; i < body_->count(); ++i) {
            // The trailing widget sits in the heading row, a layout nested in body_, so the nested
            // layouts are the ones searched. Removing it from a layout that does not hold it has
            // no effect.
            if (QLayout *inner = body_->itemAt(i)->layout())
                inner->removeWidget(trailing_);
        }
        trailing_->setParent(this);
    }
    group_kit::clearLayout(body_);
    auto *head = new QHBoxLayout;
    head->addWidget(group_kit::themedLabel(style_.title, AppText::bodyLg().withWeight(700), this), 1);
    // While a scan runs, the ring takes the place of the trailing widget, which is hidden rather
    // than deleted so that it can return afterwards.
    if (scan.running()) {
        head->addWidget(new LoadingRing(18, this));
        if (trailing_)
            trailing_->hide();
    } else if (trailing_) {
        head->addWidget(trailing_);
        // The widget may be hidden, either by a change of parent or by an earlier draw during a
        // scan, so it is shown explicitly.
        trailing_->setVisible(true);
    }
    body_->addLayout(head);
    // The prompt stands in for the rows until a scan has finished. During a scan the code goes on
    // below and draws the diagnostics held so far, which in a first scan are none.
    if (!scan.running() && !scan.finished()) {
        auto *prompt = group_kit::themedLabel(style_.prompt, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this);
        prompt->setObjectName(QStringLiteral("scanPrompt"));
        prompt->setAlignment(Qt::AlignCenter);
        prompt->setWordWrap(true);
        body_->addWidget(prompt);
        return;
    }
    auto *scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    // The sum is 424 pixels and includes the four column widths used below. In a narrower window
    // the content scrolls sideways instead of squeezing the columns.
    inner->setMinimumWidth(16 + 150 + 58 + 80 + 80 + 40);
    auto *rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // Makes a row's layout and its labels but leaves adding them to the caller, because a health
    // marker has to come before the first label. A row can have at most four cells, one for each
    // width.
    const auto line = [inner](QWidget *owner, const QStringList &cells, const TextStyle &style) {
        auto *layout = new QHBoxLayout(owner);
        layout->setContentsMargins(4, 4, 4, 4);
        const int widths[] = {150, 58, 80, 80};
        QList<QLabel *> out;
        for (int i = 0; i < cells.size(); ++i) {
            auto *label = group_kit::themedLabel(cells.at(i), style, owner);
            label->setFixedWidth(widths[i]);
            out.append(label);
        }
        Q_UNUSED(inner);
        return std::make_pair(layout, out);
    };
    auto *header = new QWidget(inner);
    auto [headerLayout, headerCells] = line(header, {QStringLiteral("SCHOOL"), QStringLiteral("USERS"),
                                                     QStringLiteral("STUDENTS"), QStringLiteral("ISSUES")},
                                            AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant));
    // Leaves room above the health markers so that the headings sit over their columns; icons are
    // 18 wide and dots 10, hence the two values.
    headerLayout->addSpacing(style_.statusIcons ? 22 : 16);
    for (QLabel *cell : headerCells)
        headerLayout->addWidget(cell);
    headerLayout->addStretch(1);
    rows->addWidget(header);
    for (const TenantDiagnostic &d : scan.diagnostics()) {
        const bool hasIssues = !d.issues.isEmpty();
        const QString id = d.schoolId;
        QPointer<TenantScanTable> self(this);
        // The id is captured by value, since a press comes long after this loop and the
        // diagnostics may have been replaced by then. A row without issues gets an empty function.
        auto *row = new PressableFrame(hasIssues ? std::function<void()>([self, id] {
            if (self)
                self->toggle(id);
        })
                                           : std::function<void()>(),
                                 inner);
        row->setObjectName(QStringLiteral("scanRow:") + id);
        row->setAccessibleName(d.name.value_or(id));
        // The table's rows take no focus of their own; only one with issues
        // to show answers a press.
        row->setFocusPolicy(Qt::NoFocus);
        // A row with nothing to open goes back to its parent's cursor, so it does not look
        // pressable.
        if (!hasIssues)
            row->unsetCursor();
        // A missing count shows a dash, which keeps it apart from a counted zero.
        const QString users = d.users ? QString::number(*d.users) : QStringLiteral("—");
        const QString students = d.activeStudents ? QString::number(*d.activeStudents) : QStringLiteral("—");
        // The fourth cell is left empty and is not added to the layout; the issues label made
        // further down takes its column.
        auto [layout, cells] = line(row, {d.name.value_or(id), users, students, QString()}, AppText::bodyMd());
        const QColor colour = healthColor(d.health);
        if (style_.statusIcons) {
            auto *icon = accentLabel(healthSymbol(d.health), AppText::bodyMd().withWeight(700), colour, row);
            icon->setFixedWidth(18);
            icon->setObjectName(QStringLiteral("health"));
            icon->setAccessibleName(d.health);
            layout->addWidget(icon);
        } else {
            auto *marker = dot(colour, 10, row);
            marker->setObjectName(QStringLiteral("health"));
            marker->setAccessibleName(d.health);
            layout->addWidget(marker);
        }
        // A long name is elided against the column's 150 pixels, while the tooltip and the row's
        // accessible name keep it whole.
        cells[0]->setText(cells[0]->fontMetrics().elidedText(d.name.value_or(id), Qt::ElideRight, 150));
        cells[0]->setToolTip(d.name.value_or(id));
        AppText::bodyMd().withWeight(600).applyTo(cells[0]);
        for (int i = 0; i < 3; ++i)
            layout->addWidget(cells[i]);
        const bool open = expanded_.contains(id);
        auto *issues = hasIssues ? accentLabel(counted(d.issues.size(), QStringLiteral("issue")) + (open ? QStringLiteral(" ▴") : QStringLiteral(" ▾")),
                                               AppText::bodyMd().withWeight(700), AppColors::chartRed(), row)
                                 : accentLabel(style_.noIssues, AppText::bodyMd().withWeight(600), AppColors::green(), row);
        issues->setObjectName(QStringLiteral("issues"));
        layout->addWidget(issues);
        layout->addStretch(1);
        rows->addWidget(row);
        // expanded_ can still hold a school for which a later scan found no issues, so hasIssues
        // is checked as well and no empty box is drawn.
        if (open && hasIssues) {
            // The object name contains a colon, which begins a pseudo-state in a style sheet
            // selector, so it is escaped with a backslash here and for the issue box below.
            row->setStyleSheet(QStringLiteral("#%1{background:%2;}")
                                   .arg(QStringLiteral("scanRow\\:") + id, AppTheme::color(ThemeRole::SurfaceContainer).name()));
            auto *box = new QFrame(inner);
            box->setObjectName(QStringLiteral("issueBox:") + id);
            box->setStyleSheet(QStringLiteral("QFrame#issueBox\\:%1{border:1px solid %2;border-radius:8px;background:%3;}")
                                   .arg(id, AppColors::withOpacity(AppColors::chartRed(), 0.2).name(QColor::HexArgb),
                                        AppColors::withOpacity(AppColors::chartRed(), 0.05).name(QColor::HexArgb)));
            auto *list = new QVBoxLayout(box);
            for (const QString &issue : d.issues) {
                auto *title = accentLabel(QStringLiteral("⚠ ") + issue, AppText::bodyMd().withWeight(700), AppColors::chartRed(), box);
                title->setObjectName(QStringLiteral("issueText"));
                list->addWidget(title);
                // The advice comes from the function in style_, so the table itself knows nothing
                // about particular issues and each user of it can supply its own wording.
                auto *fix = group_kit::themedLabel(style_.fix(issue), AppText::labelSm(), box);
                fix->setObjectName(QStringLiteral("issueFix"));
                fix->setWordWrap(true);
                list->addWidget(fix);
            }
            rows->addWidget(box);
        }
    }
    scroller->setWidget(inner);
    // Measured after all rows and open issue boxes are in place. The vertical scroll bar is off,
    // so the scroller has to be tall enough for all of them.
    scroller->setMinimumHeight(inner->sizeHint().height() + 4);
    body_->addWidget(scroller);
}

QIcon lockIcon()
{
    return svg_icons::filledPath("M18 8h-1V6c0-2.76-2.24-5-5-5S7 3.24 7 6v2H6c-1.1 0-2 .9-2 2v10c0 1.1.9 2 2 2h12c1.1 0 2-.9 "
                                 "2-2V10c0-1.1-.9-2-2-2zm-6 9c-1.1 0-2-.9-2-2s.9-2 2-2 2 .9 2 2-.9 2-2 2zm3.1-9H8.9V6c0-1.71 "
                                 "1.39-3.1 3.1-3.1 1.71 0 3.1 1.39 3.1 3.1v2z");
}

QIcon lockResetIcon()
{
    return svg_icons::filledPath("M13 3c-4.97 0-9 4.03-9 9H1l4 3.99L9 12H6c0-3.87 3.13-7 7-7s7 3.13 7 7-3.13 7-7 7c-1.9 "
                                 "0-3.62-.76-4.88-1.99L6.7 18.42C8.32 20.01 10.55 21 13 21c4.97 0 9-4.03 9-9s-4.03-9-9-9zm2 "
                                 "8v-1c0-1.1-.9-2-2-2s-2 .9-2 2v1c-.55 0-1 .45-1 1v3c0 .55.45 1 1 1h4c.55 0 1-.45 "
                                 "1-1v-3c0-.55-.45-1-1-1zm-1 0h-2v-1c0-.55.45-1 1-1s1 .45 1 1v1z");
}

QColor roleColor(const QString &role)
{
    // Built on the first call and kept, so these colours stay the same for the rest of the run. A
    // role not in the table gets the fallback colour below.
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("admin"), AppColors::navy()},     {QStringLiteral("teacher"), AppColors::blue()},
        {QStringLiteral("accountant"), AppColors::brown()}, {QStringLiteral("parent"), AppColors::amber()},
        {QStringLiteral("student"), AppColors::green()},  {QStringLiteral("super_admin"), AppColors::chartRed()},
    };
    return colours.value(role, QColor(0xFF44464Fu));
}

// Opens the dialog and returns at once. onSave runs only after Save, and receives the role's
// stored form, such as "teacher", rather than its label. It is called for an unchanged choice too,
// which changeRole then passes over.
void chooseRole(QWidget *parent, const FirestoreDoc &user, std::function<void(const QString &)> onSave)
{
    static const QStringList roles = {QStringLiteral("admin"), QStringLiteral("teacher"), QStringLiteral("accountant"),
                                      QStringLiteral("parent")};
    QString preselected = user.strOr(f::role, QStringLiteral("teacher"));
    // A role that is not offered, such as "student", falls back to teacher. One button is
    // therefore checked from the start, which the save handler relies on when it reads
    // checkedButton.
    if (!roles.contains(preselected))
        preselected = QStringLiteral("teacher");
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("changeRoleDialog"));
    dialog->setWindowTitle(QStringLiteral("Change Role"));
    // open does not block, so the dialog outlives this function and deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Change Role"), AppText::bodyLg().withWeight(700), dialog));
    const QString who = user.str(f::displayName).value_or(user.str(f::email).value_or(QStringLiteral("—")));
    column->addWidget(group_kit::themedLabel(who, AppText::bodyMd().withWeight(600), dialog));
    auto *group = new QButtonGroup(dialog);
    for (const QString &role : roles) {
        // Only the label is capitalised, "admin" to "Admin"; the stored form is kept in the object
        // name.
        auto *choice = new QRadioButton(role.left(1).toUpper() + role.mid(1), dialog);
        choice->setObjectName(QStringLiteral("role:") + role);
        choice->setChecked(role == preselected);
        group->addButton(choice);
        column->addWidget(choice);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    auto *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto *save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancelRole"));
    save->setObjectName(QStringLiteral("saveRole"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, group, onSave = std::move(onSave)] {
        // Skips the five characters of "role:", so "role:parent" gives "parent". The prefix and
        // this number have to change together.
        const QString chosen = group->checkedButton()->objectName().mid(5);
        dialog->accept();
        // Closing only schedules the dialog's deletion, so the callback stored in this handler can
        // still be run after accept.
        onSave(chosen);
    });
    column->addWidget(buttons);
    dialog->open();
}

// Writes the new role, then shows a notice and calls done with the outcome. done is not called
// when the role is unchanged or the anchor has gone, so a caller must not hold a busy state that
// only done would clear.
void changeRole(QWidget *anchor, const FirestoreDoc &user, const QString &role, std::function<void(bool)> done)
{
    // An unchanged role is not written.
    if (role == user.strOr(f::role))
        return;
    QPointer<QWidget> guard(anchor);
    // The anchor is the context of both continuations, so they run in its thread, where widgets
    // may be touched.
    SuperAdminDataService::changeUserRole(user.id(), role)
        .then(anchor,
              [guard, done] {
                  if (!guard)
                      return;
                  notify(guard, QStringLiteral("Role updated successfully"));
                  if (done)
                      done(true);
              })
        .onFailed(anchor, [guard, done](const Error &e) {
            if (!guard)
                return;
            notify(guard, QStringLiteral("Failed to update role: ") + e.message(), true);
            if (done)
                done(false);
        });
}

// Asks the identity service to mail a reset link and reports as changeRole does. An empty address
// ends the call with neither a notice nor a callback.
void resetPassword(QWidget *anchor, const QString &email, std::function<void(bool)> done)
{
    if (email.isEmpty())
        return;
    QPointer<QWidget> guard(anchor);
    QFuture<auth::MailDelivery> sent;
    // The call may throw at once instead of returning a failed future. Such an error is wrapped in
    // a future, so that both kinds end in the one onFailed handler below.
    try {
        sent = CloudApp::identity().sendPasswordResetEmail(email);
    } catch (const Error &e) {
        sent = QtFuture::makeExceptionalFuture<auth::MailDelivery>(std::make_exception_ptr(e));
    }
    sent.then(anchor,
              [guard, email, done](auth::MailDelivery delivery) {
                  if (!guard)
                      return;
                  notify(guard, resetMailNotice(delivery, email, QStringLiteral("Password reset email sent to ") + email));
                  if (done)
                      done(true);
              })
        .onFailed(anchor, [guard, done](const Error &e) {
            if (!guard)
                return;
            notify(guard, QStringLiteral("Failed to send reset email: ") + e.message(), true);
            if (done)
                done(false);
        });
}

}  // namespace lorvane::superadmin
