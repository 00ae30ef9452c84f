#pragma once

#include "lib/screens/shared/settings_kit.h"

class QLineEdit;

namespace lorvane {

// The School Configuration — ID Prefixes card: the prefixes from which the
// bulk imports build staff and student IDs.
class IdConfigCard : public settings::SectionCard {
    Q_OBJECT
public:
    IdConfigCard(const QString &schoolId, const FirestoreDoc &school, QWidget *parent = nullptr);

    void saveIdConfig();

private:
    QString schoolId_;
    QLineEdit *staff_;
    QLineEdit *student_;
    settings::Banner *banner_;
    settings::SaveButton *save_;
};

}  // namespace lorvane
