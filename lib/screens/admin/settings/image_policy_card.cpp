/*
 * Lets an administrator switch image uploads on or off for teachers and parents and give each a
 * monthly limit. The constructor reads the stored policy into teachers_ and parents_, and
 * policyRow() builds the controls for each, which write changes straight back into the same Role.
 * saveImagePolicy() therefore reads those two structs and not the widgets. An empty input, an
 * empty optional and an empty cloud value all stand for "no limit".
 */
#include "lib/screens/admin/settings/image_policy_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace lorvane {

using namespace settings;

namespace {

const QString kImagePolicy = QStringLiteral("imagePolicy");

// A stored number cut to a whole number; none for anything else.
std::optional<qint64> storedLimit(const cloud::ValueMap &policy, const QString &key)
{
    const cloud::Value value = policy.value(key);
    if (value.isInteger())
        return value.toInteger();
    // NaN and infinity have no whole-number part, so they count as no limit.
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return FirestoreDoc({}, policy).intOr(key);
    return std::nullopt;
}

// The key is written even without a limit, with an empty value that storedLimit() reads back as
// none.
cloud::Value limitValue(const std::optional<qint64> &limit) { return limit ? cloud::Value(*limit) : cloud::Value(); }

}  // namespace

// Reads " 25 " as 25 and "007" as 7, while "-5" and "2.5" give none.
std::optional<qint64> ImagePolicyCard::limitFromText(const QString &text)
{
    // Without the Unicode option \d matches only the digits 0 to 9. The test also keeps out a
    // sign, which toLongLong() would accept.
    static const QRegularExpression whole(QStringLiteral("^\\d+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    // Digits alone can still overflow: 9223372036854775808 is one above the largest qint64, so the
    // conversion fails and the result is none.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

ImagePolicyCard::ImagePolicyCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                                  QWidget *parent)
    : SectionCard(settings_icons::pictureSearch(), QStringLiteral("Image Upload Policy"), parent), settings_(settings), schoolId_(schoolId)
{
    const cloud::ValueMap policy = storedMap(school.data(), kImagePolicy);
    const FirestoreDoc doc({}, policy);
    // Without a stored value teachers may upload and parents may not.
    teachers_.enabled = doc.boolOr(QStringLiteral("teacherEnabled"), true);
    teachers_.limit = storedLimit(policy, QStringLiteral("teacherMonthlyLimit"));
    parents_.enabled = doc.boolOr(QStringLiteral("parentEnabled"), false);
    parents_.limit = storedLimit(policy, QStringLiteral("parentMonthlyLimit"));

    body()->addWidget(
        helpText(QStringLiteral("Control which roles can upload images in announcements and set monthly limits."), this));
    body()->addWidget(policyRow(QStringLiteral("Teachers can upload images"), QStringLiteral("Teacher monthly limit"),
                                teachers_));
    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    AppTheme::follow(divider, [divider] {
        divider->setStyleSheet(
            QStringLiteral("background: %1; border: none;").arg(AppTheme::color(ThemeRole::CardBorder).name()));
    });
    body()->addWidget(divider);
    body()->addWidget(policyRow(QStringLiteral("Parents can upload images"), QStringLiteral("Parent monthly limit"),
                                parents_));
    message_ = new MessageLine(this);
    body()->addWidget(message_);
    save_ = new SaveButton(QStringLiteral("Save Image Policy"), this);
    connect(save_, &QPushButton::clicked, this, &ImagePolicyCard::saveImagePolicy);
    body()->addWidget(save_);
}

QWidget *ImagePolicyCard::policyRow(const QString &label, const QString &limitLabel, Role &role)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    auto *title = new QLabel(label, box);
    title->setWordWrap(true);
    AppText::bodyLg().withWeight(600).applyTo(title);
    top->addWidget(title, 1);
    role.toggle = new ToggleSwitch(label, box);
    role.toggle->setChecked(role.enabled);
    top->addWidget(role.toggle, 0, Qt::AlignVCenter);
    column->addLayout(top);

    role.limitRow = new QWidget(box);
    auto *line = new QHBoxLayout(role.limitRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *caption = new QLabel(limitLabel + QLatin1Char(':'), role.limitRow);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(caption);
    auto *input = new QLineEdit(role.limitRow);
    input->setAccessibleName(limitLabel);
    input->setPlaceholderText(QStringLiteral("No limit"));
    input->setMaxLength(kMaxLimitLength);
    input->setInputMethodHints(Qt::ImhDigitsOnly);
    input->setFixedWidth(110);
    // Filled before textChanged is connected, so showing the stored limit does not count as an
    // edit.
    input->setText(role.limit ? QString::number(*role.limit) : QString());
    caption->setBuddy(input);
    auto *unit = new QLabel(QStringLiteral("/month"), role.limitRow);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(unit);
    line->addWidget(caption);
    line->addWidget(input);
    line->addWidget(unit);
    line->addStretch(1);
    column->addWidget(role.limitRow);
    // The toggled signal is not connected yet when the switch gets its first state, so the row's
    // first visibility is set here.
    role.limitRow->setVisible(role.enabled);

    // The handlers run long after this method returns, so role must be one of the card's own
    // members; a local Role would leave them a dangling pointer.
    Role *target = &role;
    connect(role.toggle, &QAbstractButton::toggled, this, [target](bool on) {
        target->enabled = on;
        // Hidden, not forgotten: the limit is saved while the switch is off.
        target->limitRow->setVisible(on);
    });
    // Each edit replaces the limit: typing 120 gives 1, 12 and then 120, and emptying the input
    // gives none.
    connect(input, &QLineEdit::textChanged, this, [target](const QString &text) { target->limit = limitFromText(text); });
    return box;
}

void ImagePolicyCard::saveImagePolicy()
{
    // One save at a time: the busy state ends in the callback below, after success and failure
    // alike.
    if (save_->isBusy())
        return;
    save_->setBusy(true);
    message_->setMessage(QString(), false);
    // All four values go out as one map under a single field, whichever of them changed.
    const cloud::ValueMap policy{{QStringLiteral("teacherEnabled"), teachers_.enabled},
                                 {QStringLiteral("teacherMonthlyLimit"), limitValue(teachers_.limit)},
                                 {QStringLiteral("parentEnabled"), parents_.enabled},
                                 {QStringLiteral("parentMonthlyLimit"), limitValue(parents_.limit)}};
    whenSaved(this, settings_.updateSchool(schoolId_, {{kImagePolicy, policy}}),
              [this](std::optional<QString> failure) {
                  // The failure's own text is dropped for a fixed one; only its presence decides
                  // the message.
                  message_->setMessage(failure ? QStringLiteral("Failed to save policy.")
                                               : QStringLiteral("Image upload policy saved."),
                                       !failure);
                  save_->setBusy(false);
              });
}

}  // namespace lorvane
