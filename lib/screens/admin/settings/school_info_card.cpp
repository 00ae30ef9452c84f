/*
 * Shows the school's profile in editable fields and saves them together. The constructor fills the
 * inputs from the school's document and lays them out; regionDropdown() builds the region choice
 * and keeps region_ in step with it. saveProfile() reads the inputs and region_, sends them to the
 * settings service and reports the result in the banner. The constructor has to set region_ before
 * it calls regionDropdown(), which selects that entry.
 */
#include "lib/screens/admin/settings/school_info_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_text.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using namespace settings;

namespace {

// The equal stretch factors give both sides the same share of the width.
QHBoxLayout *pair(QWidget *left, QWidget *right)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    return row;
}

}  // namespace

const QStringList &SchoolInfoCard::regions()
{
    // Built once, on the first call, and shared after that, so returning a reference is sound. The
    // texts are both what the drop-down shows and what is stored, so changing one would stop
    // schools that saved it from matching.
    static const QStringList names = {
        QStringLiteral("Greater Accra"), QStringLiteral("Ashanti"),       QStringLiteral("Central"),
        QStringLiteral("Eastern"),       QStringLiteral("Western"),       QStringLiteral("Western North"),
        QStringLiteral("Volta"),         QStringLiteral("Oti"),           QStringLiteral("Northern"),
        QStringLiteral("Savannah"),      QStringLiteral("North East"),    QStringLiteral("Upper East"),
        QStringLiteral("Upper West"),    QStringLiteral("Bono"),          QStringLiteral("Bono East"),
        QStringLiteral("Ahafo"),
    };
    return names;
}

SchoolInfoCard::SchoolInfoCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                                QWidget *parent)
    : SectionCard(settings_icons::building(), QStringLiteral("School Information"), parent), settings_(settings), schoolId_(schoolId)
{
    const cloud::ValueMap &data = school.data();
    // Makes an input holding the stored text of `key`. It has no parent yet; the layout code below
    // passes it to field().
    const auto input = [&data](const QString &key) {
        auto *line = new QLineEdit;
        line->setText(storedText(data, key));
        return line;
    };
    name_ = input(f::name);
    email_ = input(f::email);
    phone_ = input(f::phone);
    address_ = input(f::address);
    district_ = input(QStringLiteral("district"));
    motto_ = input(QStringLiteral("motto"));
    const QString stored = storedText(data, QStringLiteral("region"));
    // region_ must be one of regions(), or the drop-down would have no entry to select. A missing
    // or unknown stored region therefore starts as Greater Accra, the first entry.
    region_ = regions().contains(stored) ? stored : regions().first();

    banner_ = new Banner(this);
    body()->addWidget(banner_);
    body()->addWidget(field(QStringLiteral("School Name"), name_, kMaxNameLength));
    body()->addWidget(field(QStringLiteral("Address"), address_, kMaxAddressLength));
    body()->addLayout(pair(field(QStringLiteral("Phone"), phone_, kMaxPhoneLength, {}, false, Keyboard::Phone),
                           field(QStringLiteral("Email"), email_, kMaxEmailLength, {}, false, Keyboard::Email)));
    body()->addLayout(pair(regionDropdown(), field(QStringLiteral("District"), district_, kMaxDistrictLength)));
    body()->addWidget(field(QStringLiteral("School Motto"), motto_, kMaxMottoLength));
    save_ = new SaveButton(QStringLiteral("Save School Info"), this);
    connect(save_, &QPushButton::clicked, this, &SchoolInfoCard::saveProfile);
    body()->addWidget(save_);
}

QWidget *SchoolInfoCard::regionDropdown()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *caption = new QLabel(QStringLiteral("Region"), box);
    AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).withWeight(600).applyTo(caption);
    auto *combo = new QComboBox(box);
    combo->setObjectName(QStringLiteral("regionDropdown"));
    combo->setAccessibleName(QStringLiteral("Region"));
    combo->addItems(regions());
    // The entries were added in the order of regions(), so the position there is also the position
    // in the drop-down.
    combo->setCurrentIndex(int(regions().indexOf(region_)));
    caption->setBuddy(combo);
    // activated is sent only when the user picks an entry, so setting the index in code does not
    // touch region_.
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        if (index >= 0)
            region_ = combo->itemText(index);
    });
    column->addWidget(caption);
    column->addWidget(combo);
    return box;
}

void SchoolInfoCard::saveProfile()
{
    // One save at a time: the button stays busy from here until the callback below, and a further
    // call in between does nothing.
    if (save_->isBusy())
        return;
    save_->setBusy(true);
    banner_->setMessage(QString(), false);
    // Spaces around typed text are dropped. region_ needs no trimming, as it comes from the fixed
    // list.
    const cloud::ValueMap fields{
        {f::name, name_->text().trimmed()},         {f::email, email_->text().trimmed()},
        {f::phone, phone_->text().trimmed()},       {f::address, address_->text().trimmed()},
        {QStringLiteral("region"), region_},        {QStringLiteral("district"), district_->text().trimmed()},
        {QStringLiteral("motto"), motto_->text().trimmed()},
    };
    whenSaved(this, settings_.updateSchool(schoolId_, fields), [this](std::optional<QString> failure) {
        // An empty `failure` means success, so the fixed text is shown; otherwise the failure's
        // own text is.
        banner_->setMessage(failure.value_or(QStringLiteral("School information updated.")), !failure);
        save_->setBusy(false);
    });
}

}  // namespace lorvane
