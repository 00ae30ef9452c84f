/*
 * Lets the administrator set the current term and its start and end dates. The constructor loads
 * the three values from the school's document; after that the segments update currentTerm_, while
 * the dates live only in their inputs. saveTermDates() gathers all three, sends them in one update
 * and shows the outcome in the banner.
 */
#include "lib/screens/admin/settings/term_dates_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/school_settings_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lorvane {

using namespace settings;

namespace {
// The stored values in the order of the segments, so index 0 is "1" and is shown as Term 1. Adding
// a term means changing this list and the labels in the constructor together.
const QStringList kTermValues = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
}

TermDatesCard::TermDatesCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                              QWidget *parent)
    : SectionCard(settings_icons::dateRange(), QStringLiteral("Academic Term Dates"), parent), settings_(settings), schoolId_(schoolId)
{
    const cloud::ValueMap &data = school.data();
    // A school with no stored term starts at term 1, and the next save writes that value.
    currentTerm_ = storedText(data, QStringLiteral("currentTerm"), QStringLiteral("1"));

    banner_ = new Banner(this);
    body()->addWidget(banner_);
    body()->addWidget(helpText(QStringLiteral("Set the current term and its start/end dates. The attendance register "
                                              "uses these dates to define the term range."),
                               this));
    body()->addWidget(subLabel(QStringLiteral("Current Term"), this));
    terms_ = new ChoiceSegments({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")},
                                QStringLiteral("Current Term"), this);
    // A term stored in another form chooses no segment and is saved back as it is.
    terms_->setCurrent(int(kTermValues.indexOf(currentTerm_)));
    // Connected after the initial setCurrent(), so loading the card cannot change currentTerm_
    // through this handler.
    connect(terms_, &ChoiceSegments::chosen, this, [this](int index) { currentTerm_ = kTermValues.value(index); });
    body()->addWidget(terms_);

    start_ = new QLineEdit;
    start_->setText(storedText(data, QStringLiteral("termStartDate")));
    end_ = new QLineEdit;
    end_->setText(storedText(data, QStringLiteral("termEndDate")));
    auto *dates = new QHBoxLayout;
    dates->setSpacing(12);
    dates->addWidget(field(QStringLiteral("Start Date (YYYY-MM-DD)"), start_, kMaxDateLength), 1);
    dates->addWidget(field(QStringLiteral("End Date (YYYY-MM-DD)"), end_, kMaxDateLength), 1);
    body()->addLayout(dates);

    save_ = new SaveButton(QStringLiteral("Save Term Dates"), this);
    connect(save_, &QPushButton::clicked, this, &TermDatesCard::saveTermDates);
    body()->addWidget(save_);
}

void TermDatesCard::saveTermDates()
{
    // Ignores further calls while a save is running; the callback below ends that state after
    // success and failure alike.
    if (save_->isBusy())
        return;
    save_->setBusy(true);
    banner_->setMessage(QString(), false);
    const cloud::ValueMap fields{{QStringLiteral("currentTerm"), currentTerm_},
                                 {QStringLiteral("termStartDate"), start_->text().trimmed()},
                                 {QStringLiteral("termEndDate"), end_->text().trimmed()}};
    whenSaved(this, settings_.updateSchool(schoolId_, fields), [this](std::optional<QString> failure) {
        banner_->setMessage(failure.value_or(QStringLiteral("Term dates saved.")), !failure);
        save_->setBusy(false);
    });
}

}  // namespace lorvane
