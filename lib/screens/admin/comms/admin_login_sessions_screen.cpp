/*
 * Lists a school's sign-ins with the person, role, device, times and length of each. The
 * constructor subscribes to the session query, and each result rebuilds the whole column, so rows
 * hold no state between updates. rebuild() writes the heading and then either an empty notice or a
 * box of rows made by sessionRow(). The static helpers turn stored values into display text and
 * colours, with a fallback for values they do not know.
 */
#include "lib/screens/admin/comms/admin_login_sessions_screen.h"

#include "lib/screens/admin/comms/comms_icons.h"
#include "lib/screens/admin/comms/comms_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/communication_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/status_pill.h"
#include "records/school_records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using people_kit::plainLabel;

namespace {

// The device's icon on a light grey disc.
class DeviceDisc : public QWidget {
public:
    DeviceDisc(const QIcon &icon, QWidget *parent) : QWidget(parent), icon_(icon) { setFixedSize(36, 36); }

protected:
    // The 18 pixel icon sits at 9, 9 in the 36 pixel disc, which leaves 9 on each side. Both
    // colours are looked up at paint time, so a repaint is enough after a change of theme.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ThemeRole::SurfaceContainerHigh));
        p.drawEllipse(rect());
        paintTintedIcon(p, icon_, QRectF(9, 9, 18, 18), AppTheme::color(ThemeRole::OnSurfaceVariant));
    }

private:
    QIcon icon_;
};

// Just the exact value "desktop" gets the desktop icon; an unknown device type is drawn as a
// phone.
QIcon deviceIcon(const QString &deviceType)
{
    return deviceType == QLatin1String("desktop") ? comms::icons::desktop() : comms::icons::phone();
}

}  // namespace

AdminLoginSessionsScreen::AdminLoginSessionsScreen(CommunicationService &communication, const QString &schoolId,
                                                   QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AdminLoginSessionsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new comms::LiveListPage(this);
    layout->addWidget(page_);
    // The page leaves its loading state before it is filled. A failed query takes the same path
    // with an empty list, so it ends in the empty notice and not in endless loading.
    const auto deliver = [this](const QList<FirestoreDoc> &sessions) {
        page_->setLoaded();
        rebuild(sessions);
    };
    listener_ = communication.loginSessions(schoolId, this, deliver, [deliver](const Error &) { deliver({}); });
}

AdminLoginSessionsScreen::~AdminLoginSessionsScreen() = default;

// Shows the two largest units and drops the rest. 3725 seconds give 1 hour and 125 left over, so
// "1h 2m"; 125 give "2m 5s" and 45 give "45s". Zero, which also stands for a missing value, and
// negative lengths give a dash.
QString AdminLoginSessionsScreen::formatDuration(qint64 seconds)
{
    if (seconds < 1)
        return QStringLiteral("\u2014");
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (hours > 0)
        return formats::integerText(hours) + QStringLiteral("h ") + formats::integerText(minutes) + QStringLiteral("m");
    const qint64 rest = seconds % 60;
    if (minutes < 1)
        return formats::integerText(rest) + QStringLiteral("s");
    return formats::integerText(minutes) + QStringLiteral("m ") + formats::integerText(rest) + QStringLiteral("s");
}

// Changes the first character and leaves the others alone: "mobile" becomes "Mobile".
QString AdminLoginSessionsScreen::capFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The table is needed where capFirst() falls short: "super_admin" would come out as "Super_admin".
// A role not listed is shown with its first letter raised, and the dash for a missing role passes
// through unchanged.
QString AdminLoginSessionsScreen::roleLabel(const QString &role)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("admin"), QStringLiteral("Admin")},
        {QStringLiteral("teacher"), QStringLiteral("Teacher")},
        {QStringLiteral("accountant"), QStringLiteral("Accountant")},
        {QStringLiteral("student"), QStringLiteral("Student")},
        {QStringLiteral("parent"), QStringLiteral("Parent")},
        {QStringLiteral("super_admin"), QStringLiteral("Super Admin")},
    };
    return labels.value(role, capFirst(role));
}

// Values are ARGB with full opacity. A role not in the table, which includes "super_admin", gets
// the grey fallback.
QColor AdminLoginSessionsScreen::roleColor(const QString &role)
{
    static const QHash<QString, QRgb> colors = {
        {QStringLiteral("admin"), 0xFF001948u},   {QStringLiteral("teacher"), 0xFF3B82F6u},
        {QStringLiteral("accountant"), 0xFF9A4600u}, {QStringLiteral("student"), 0xFF22C55Eu},
        {QStringLiteral("parent"), 0xFF001B43u},
    };
    return QColor::fromRgba(colors.value(role, 0xFF44464Fu));
}

// Converts to local time. With AP in the pattern, hh counts on the 12-hour clock, so 15:05 reads
// "03:05 PM".
QString AdminLoginSessionsScreen::dateText(const QDateTime &moment)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(moment.toLocalTime(), QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

void AdminLoginSessionsScreen::rebuild(const QList<FirestoreDoc> &sessions)
{
    QVBoxLayout *column = page_->resetColumn();
    QWidget *host = page_->column();
    column->setSpacing(6);
    column->addWidget(comms::heading(QStringLiteral("Login Sessions"), host));
    column->addWidget(plainLabel(QStringLiteral("Who signed into Lorvane, when, how long, and from what device."),
                                 AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), host));
    column->addSpacing(10);
    if (sessions.isEmpty()) {
        auto *empty = new QWidget(host);
        empty->setObjectName(QStringLiteral("sessionsEmpty"));
        auto *layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 40, 0, 40);
        layout->setSpacing(8);
        layout->addWidget(comms::fadedIcon(comms::icons::login(), 64, empty), 0, Qt::AlignHCenter);
        auto *title = plainLabel(QStringLiteral("No login sessions recorded yet."), AppText::bodyLg(), empty);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto *hint = plainLabel(QStringLiteral("Sessions are tracked when users sign in."),
                                AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), empty);
        hint->setAlignment(Qt::AlignCenter);
        layout->addWidget(hint);
        column->addWidget(empty);
        // This branch has no rows to fill, so it shows the column itself before returning.
        page_->showColumn();
        return;
    }
    auto *box = new comms::RowBox(host);
    box->setObjectName(QStringLiteral("sessionRows"));
    column->addWidget(box);
    // The lambda holds its own copy of the list, so making a row does not depend on the caller's
    // list staying alive. QList shares its data, which keeps the copy cheap.
    page_->fillRows(box, int(sessions.size()),
                    [this, sessions](int i) { return sessionRow(sessions.at(i)); });
}

QWidget *AdminLoginSessionsScreen::sessionRow(const FirestoreDoc &session)
{
    // Sessions may lack fields, so each of these has a stand-by: a missing name, role or device
    // gets a text, and a session without the active flag counts as ended.
    const QString name = session.strOr(f::displayName, QStringLiteral("Unknown User"));
    const QString role = session.strOr(f::role, QStringLiteral("\u2014"));
    const QString device = session.strOr(f::deviceType, QStringLiteral("mobile"));
    const auto loginAt = session.dateTime(f::loginAt);
    const auto logoutAt = session.dateTime(f::logoutAt);
    const bool active = session.boolOr(f::active, false);

    // The row is made without a parent; whoever asked for it has to place it in a layout or own
    // it.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("sessionRow"));
    row->setAccessibleName(name);
    auto *outer = new QHBoxLayout(row);
    outer->setContentsMargins(14, 12, 14, 12);
    outer->setSpacing(12);
    outer->addWidget(new DeviceDisc(deviceIcon(device), row), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    auto *title = comms::oneLineLabel(name, AppText::bodyMd().withWeight(600), row);
    title->setObjectName(QStringLiteral("sessionName"));
    first->addWidget(title, 1);
    auto *badge = new StatusPill(roleLabel(role), roleColor(role), row);
    badge->setObjectName(QStringLiteral("sessionRole"));
    first->addWidget(badge);
    texts->addLayout(first);

    const TextStyle small = AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant);
    if (loginAt) {
        auto *label = plainLabel(QStringLiteral("Logged in: ") + dateText(*loginAt), small, row);
        label->setObjectName(QStringLiteral("sessionLogin"));
        texts->addWidget(label);
    }

    auto *third = new QHBoxLayout;
    third->setSpacing(4);
    const auto muted = [] { return AppTheme::color(ThemeRole::OnSurfaceVariant); };
    third->addWidget(comms::iconMark(deviceIcon(device), 14, muted, row));
    auto *deviceLabel = plainLabel(capFirst(device), small, row);
    deviceLabel->setObjectName(QStringLiteral("sessionDevice"));
    third->addWidget(deviceLabel);
    third->addSpacing(10);
    third->addWidget(comms::iconMark(comms::icons::timer(), 14, muted, row));
    QLabel *duration = nullptr;
    // The flag decides alone: an active session reads "Active" whatever duration is stored with
    // it.
    if (active) {
        duration = plainLabel(QStringLiteral("Active"), AppText::labelSm(people_kit::toneInk(people_kit::Tone::Success))
                                                            .withWeight(600),
                              row);
        // The ink colour is fixed when the style is made, so the style has to be built and applied
        // again for another theme.
        AppTheme::follow(duration, [duration] {
            AppText::labelSm(people_kit::toneInk(people_kit::Tone::Success)).withWeight(600).applyTo(duration);
        });
    } else {
        duration = plainLabel(formatDuration(session.intOr(f::durationSeconds, 0)), small, row);
    }
    duration->setObjectName(QStringLiteral("sessionDuration"));
    third->addWidget(duration);
    // A logout time on a session still marked active is not shown, since it would contradict the
    // "Active" label beside it.
    if (logoutAt && !active) {
        third->addSpacing(10);
        auto *out = plainLabel(QStringLiteral("Out: ") + dateText(*logoutAt), small, row);
        out->setObjectName(QStringLiteral("sessionLogout"));
        third->addWidget(out);
    }
    third->addStretch(1);
    texts->addLayout(third);
    outer->addLayout(texts, 1);
    return row;
}

}  // namespace lorvane
