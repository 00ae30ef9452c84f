/*
 * Shows a switch for each notification preference and saves them all together. The table
 * kPreferences drives the card: the constructor makes one row for each entry and puts its starting
 * value into values_. A switch writes its new state into values_ under the same key, and
 * saveNotifications() sends what values_ holds, without looking at the switches.
 */
#include "lib/screens/admin/settings/notifications_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lorvane {

using namespace settings;

namespace {

struct Preference {
    const char *key;
    const char *title;
    const char *description;
    // Used while the school has no stored value for the key.
    bool fallback;
};

// Rows appear in this order. A new entry here gets its row, its starting value and its place in
// the saved map without further code.
const Preference kPreferences[] = {
    {"emailAlerts", "Email Alerts", "Weekly summaries and system reports", true},
    {"gradeUpdates", "Grade Updates", "Notify when grades are submitted for review", true},
    {"feeReminders", "Fee Reminders", "Overdue payment alerts", true},
    {"smsAlerts", "SMS Alerts", "Critical alerts via SMS", false},
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    AppTheme::follow(line, [line] {
        line->setStyleSheet(
            QStringLiteral("background: %1; border: none;").arg(AppTheme::color(ThemeRole::CardBorder).name()));
    });
    return line;
}

}  // namespace

NotificationsCard::NotificationsCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                                      QWidget *parent)
    : SectionCard(settings_icons::ringingBell(), QStringLiteral("Notifications"), parent), settings_(settings), schoolId_(schoolId)
{
    // Wrapping the nested map as a document gives it the typed readers with fallbacks.
    const FirestoreDoc preferences({}, storedMap(school.data(), QStringLiteral("adminPreferences")));
    body()->setSpacing(8);
    bool first = true;
    for (const Preference &p : kPreferences) {
        const QString key = QString::fromLatin1(p.key);
        // Filled for each key before any click, so the first save also stores fallbacks: with
        // smsAlerts missing from the document, false is written for it.
        values_.insert(key, preferences.boolOr(key, p.fallback));
        // Lines go between rows, so four rows get three.
        if (!first)
            body()->addWidget(divider(this));
        first = false;
        body()->addWidget(notifRow(QString::fromUtf8(p.title), QString::fromUtf8(p.description), key, values_.value(key)));
    }
    message_ = new MessageLine(this);
    body()->addWidget(message_);
    save_ = new SaveButton(QStringLiteral("Save Preferences"), this);
    connect(save_, &QPushButton::clicked, this, &NotificationsCard::saveNotifications);
    body()->addWidget(save_);
}

QWidget *NotificationsCard::notifRow(const QString &title, const QString &description, const QString &key, bool value)
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *heading = new QLabel(title, row);
    AppText::bodyLg().withWeight(600).applyTo(heading);
    auto *detail = new QLabel(description, row);
    detail->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(detail);
    texts->addWidget(heading);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    auto *toggle = new ToggleSwitch(title, row);
    toggle->setAccessibleDescription(description);
    // Set before toggled is connected, so that the stored value does not pass for a change by the
    // person.
    toggle->setChecked(value);
    // The key is captured by copy, because the parameter refers to a string that lives only for
    // one turn of the constructor's loop.
    connect(toggle, &QAbstractButton::toggled, this, [this, key](bool on) { values_.insert(key, on); });
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    switches_.insert(key, toggle);
    return row;
}

void NotificationsCard::saveNotifications()
{
    if (save_->isBusy())
        return;
    save_->setBusy(true);
    message_->setMessage(QString(), false);
    cloud::ValueMap preferences;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it)
        preferences.insert(it.key(), it.value());
    whenSaved(this, settings_.updateSchool(schoolId_, {{QStringLiteral("adminPreferences"), preferences}}),
              [this](std::optional<QString> failure) {
                  // A fixed text: the store's own words are no help here.
                  message_->setMessage(failure ? QStringLiteral("Failed to save preferences.")
                                               : QStringLiteral("Notification preferences saved."),
                                       !failure);
                  // Released on failure too, so the person can try again with the switches as they
                  // are.
                  save_->setBusy(false);
              });
}

}  // namespace lorvane
