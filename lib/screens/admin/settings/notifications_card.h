#pragma once

#include "lib/screens/shared/settings_kit.h"

#include <QMap>

namespace lorvane {

class SchoolSettingsService;

class ToggleSwitch;

// The Notifications card: the administrator's alert preferences, kept as the
// school's adminPreferences map.
class NotificationsCard : public settings::SectionCard {
    Q_OBJECT
public:
    NotificationsCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                       QWidget *parent = nullptr);

    // The switch of `key` ("emailAlerts", ...).
    ToggleSwitch *toggle(const QString &key) const { return switches_.value(key); }
    void saveNotifications();

private:
    QWidget *notifRow(const QString &title, const QString &description, const QString &key, bool value);

    SchoolSettingsService &settings_;
    QString schoolId_;
    QMap<QString, bool> values_;
    QMap<QString, ToggleSwitch *> switches_;
    settings::MessageLine *message_;
    settings::SaveButton *save_;
};

}  // namespace lorvane
