#pragma once

#include "lib/screens/shared/settings_kit.h"

class QComboBox;
class QLineEdit;

namespace lorvane {

class SchoolSettingsService;

// The School Information card: the school's name, contacts, region, district
// and motto, saved to the school's document.
class SchoolInfoCard : public settings::SectionCard {
    Q_OBJECT
public:
    SchoolInfoCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                    QWidget *parent = nullptr);

    // The sixteen regions, in the order of the drop-down.
    static const QStringList &regions();

    QString region() const { return region_; }
    void saveProfile();

private:
    QWidget *regionDropdown();

    SchoolSettingsService &settings_;
    QString schoolId_;
    QLineEdit *name_;
    QLineEdit *email_;
    QLineEdit *phone_;
    QLineEdit *address_;
    QLineEdit *district_;
    QLineEdit *motto_;
    QString region_;
    settings::Banner *banner_;
    settings::SaveButton *save_;
};

}  // namespace lorvane
