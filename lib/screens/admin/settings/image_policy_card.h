#pragma once

#include "lib/screens/shared/settings_kit.h"

#include <optional>

class QLineEdit;

namespace lorvane {

class SchoolSettingsService;

class ToggleSwitch;

// The Image Upload Policy card: which roles may attach images to
// announcements, and how many a month.
class ImagePolicyCard : public settings::SectionCard {
    Q_OBJECT
public:
    ImagePolicyCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                     QWidget *parent = nullptr);

    // A limit input's text read as a whole number; none when it is empty or
    // no whole number.
    static std::optional<qint64> limitFromText(const QString &text);

    void saveImagePolicy();

private:
    struct Role {
        bool enabled = false;
        std::optional<qint64> limit;
        ToggleSwitch *toggle = nullptr;
        QWidget *limitRow = nullptr;
    };
    QWidget *policyRow(const QString &label, const QString &limitLabel, Role &role);

    SchoolSettingsService &settings_;
    QString schoolId_;
    Role teachers_;
    Role parents_;
    settings::MessageLine *message_;
    settings::SaveButton *save_;
};

}  // namespace lorvane
