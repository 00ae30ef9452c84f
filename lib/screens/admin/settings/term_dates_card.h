#pragma once

#include "lib/screens/shared/settings_kit.h"

class QLineEdit;

namespace lorvane {

class SchoolSettingsService;

// The Academic Term Dates card: the current term and its start and end dates.
class TermDatesCard : public settings::SectionCard {
    Q_OBJECT
public:
    TermDatesCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                   QWidget *parent = nullptr);

    QString currentTerm() const { return currentTerm_; }
    void saveTermDates();

private:
    SchoolSettingsService &settings_;
    QString schoolId_;
    QString currentTerm_;
    settings::ChoiceSegments *terms_;
    QLineEdit *start_;
    QLineEdit *end_;
    settings::Banner *banner_;
    settings::SaveButton *save_;
};

}  // namespace lorvane
