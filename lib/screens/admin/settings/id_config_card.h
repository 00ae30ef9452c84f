#pragma once

#include "lib/screens/shared/settings_kit.h"

class QLineEdit;

namespace lorvane {

class SchoolSettingsService;

// The School Configuration — ID Prefixes card: the prefixes from which the
// bulk imports build staff and student IDs.
class IdConfigCard : public settings::SectionCard {
    Q_OBJECT
public:
    IdConfigCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                  QWidget *parent = nullptr);

    void saveIdConfig();

private:
    SchoolSettingsService &settings_;
    QString schoolId_;
    QLineEdit *staff_;
    QLineEdit *student_;
    settings::Banner *banner_;
    settings::SaveButton *save_;
};

}  // namespace lorvane
