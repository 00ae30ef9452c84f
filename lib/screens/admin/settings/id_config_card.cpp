/*
 * Shows the school's two stored ID prefixes in text inputs and writes both back together when the
 * button is clicked. The constructor fills the inputs from the document it is given;
 * saveIdConfig() reads them again at the click, so no other copy of the text is kept in between.
 * The button's busy state marks a save in progress, and the banner shows how it ended.
 */
#include "lib/screens/admin/settings/id_config_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/school_settings_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lorvane {

using namespace settings;

namespace {
const QString kStaffIdPrefix = QStringLiteral("staffIdPrefix");
const QString kStudentIdPrefix = QStringLiteral("studentIdPrefix");
}  // namespace

IdConfigCard::IdConfigCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                            QWidget *parent)
    : SectionCard(settings_icons::badge(), QStringLiteral("School Configuration — ID Prefixes"), parent),
      settings_(settings), schoolId_(schoolId)
{
    banner_ = new Banner(this);
    body()->addWidget(banner_);
    body()->addWidget(helpText(QStringLiteral("The prefix is added before the sequence number when auto-generating IDs "
                                              "during bulk import.\nExample: prefix \"WABC25\" → WABC250001, WABC250002, …"),
                               this));
    staff_ = new QLineEdit;
    staff_->setText(storedText(school.data(), kStaffIdPrefix));
    student_ = new QLineEdit;
    student_->setText(storedText(school.data(), kStudentIdPrefix));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(field(QStringLiteral("Staff ID Prefix"), staff_, kMaxPrefixLength,
                         QStringLiteral("e.g. WABC25 (auto-built if blank)")),
                   1);
    row->addWidget(field(QStringLiteral("Student ID Prefix"), student_, kMaxPrefixLength,
                         QStringLiteral("e.g. SABC25 (auto-built if blank)")),
                   1);
    body()->addLayout(row);
    save_ = new SaveButton(QStringLiteral("Save ID Prefixes"), this);
    connect(save_, &QPushButton::clicked, this, &IdConfigCard::saveIdConfig);
    body()->addWidget(save_);
}

// A typed " wabc25 " is stored as "WABC25". A blank input is stored as empty text, not left out of
// the update.
void IdConfigCard::saveIdConfig()
{
    // The busy state is set before the update starts and cleared in its callback, so a second call
    // during a save returns without writing.
    if (save_->isBusy())
        return;
    save_->setBusy(true);
    // Clears the result of the previous save, so that it cannot be taken for this one's.
    banner_->setMessage(QString(), false);
    // Only the stored values are upper-cased; the inputs keep what was typed.
    const cloud::ValueMap fields{{kStaffIdPrefix, staff_->text().trimmed().toUpper()},
                                 {kStudentIdPrefix, student_->text().trimmed().toUpper()}};
    // An empty failure means the save succeeded; otherwise its own text is shown in the banner.
    whenSaved(this, settings_.updateSchool(schoolId_, fields), [this](std::optional<QString> failure) {
        banner_->setMessage(failure.value_or(QStringLiteral("ID prefixes saved.")), !failure);
        save_->setBusy(false);
    });
}

}  // namespace lorvane
