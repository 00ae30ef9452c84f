/*
 * Builds the payment settings card and saves its mode, gateway, accepted methods and gateway keys.
 * The constructor reads the school's document into members such as mode_, gateway_ and methods_,
 * builds the widgets, and ends with refresh(), which writes that state to the widgets. A click
 * goes through chooseMode(), chooseGateway() or toggleMethod(), which change the state and call
 * refresh() again. A listener fills savedKeys_, which drives the key hints and tells
 * gatewaysLosingKeys() what a save would remove. savePaymentConfig() starts a save and reaches
 * save() directly or through a confirmation dialog.
 */
#include "lib/screens/admin/settings/payment_config_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/status_pill.h"
#include "records/school_records.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using namespace settings;

namespace {

// `value` is what gets stored and compared with mode_; `label` and `description` are only shown.
struct Mode {
    const char *value, *label, *description;
};
// The order matters: the segments are built from these rows, and a chosen segment's index is used
// to look up the row again. Row 0 also lends its description to a stored mode that matches no row.
const Mode kModes[] = {
    {"offline", "Offline", "Cash, MoMo transfers and bank payments only — no online gateway."},
    {"online", "Online", "All fees collected via online gateway."},
    {"hybrid", "Hybrid", "Accept both online gateway and manual cash/transfer."},
};

// `id` is the stored value, the key of chips_ and activeMarks_, and the prefix of the names in the
// saved-keys record. The two labels rename one shared pair of inputs, so a gateway can ask for a
// merchant ID where another asks for a secret key.
struct GatewayDef {
    const char *id, *name, *firstLabel, *secondLabel, *description;
};
const GatewayDef kGateways[] = {
    {"paystack", "Paystack", "Public Key (pk_live_…)", "Secret Key (sk_live_…)", "Card and MoMo payments in Ghana."},
    {"flutterwave", "Flutterwave", "Public Key (FLWPUBK-…)", "Secret Key (FLWSECK-…)", "Card, MoMo, USSD, bank transfer."},
    {"kowri", "Kowri", "API Key", "Merchant ID", "Ghana-focused gateway (card + MoMo)."},
    {"blupay", "BluPay", "API Key", "Merchant ID", "Card, MoMo, USSD payments in Ghana."},
};

// The stored value comes first, then the checkbox label. A value renamed here would no longer
// match the lists schools have already saved.
const std::pair<const char *, const char *> kMethods[] = {
    {"cash", "Cash"}, {"mobile_money", "Mobile Money"}, {"bank_transfer", "Bank Transfer"},
    {"cheque", "Cheque"}, {"card", "Card (Online)"},
};

// Takes the place of the key's label as placeholder once that key is saved; the input itself stays
// empty.
const QString kSavedHint = QStringLiteral("(key saved — enter to update)");

// The gateway of `id`; Paystack's row stands in for an id that is none of them.
const GatewayDef &gatewayDef(const QString &id)
{
    for (const GatewayDef &g : kGateways) {
        if (id == QLatin1String(g.id))
            return g;
    }
    return kGateways[0];
}

// Passes no fallback, unlike the constructor's reading of gateway_, so a school that has stored no
// gateway is not shown with Paystack marked as selected.
QString storedGatewayOf(const FirestoreDoc &school)
{
    return storedText(storedMap(school.data(), f::paymentConfig), QStringLiteral("gateway"));
}

}  // namespace

PaymentConfigCard::PaymentConfigCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                                      QWidget *parent)
    : SectionCard(settings_icons::banknotes(), QStringLiteral("Payment Configuration"), parent), settings_(settings), schoolId_(schoolId)
{
    const cloud::ValueMap config = storedMap(school.data(), f::paymentConfig);
    mode_ = storedText(config, QStringLiteral("mode"), QStringLiteral("offline"));
    gateway_ = storedText(config, QStringLiteral("gateway"), QStringLiteral("paystack"));
    const cloud::Value methods = config.value(QStringLiteral("acceptedMethods"));
    // The default methods apply only when the stored value is not a list. A stored empty list
    // stays empty, so a school that accepts none of the methods keeps that choice.
    if (methods.isList()) {
        // Methods of no checkbox stay in the set and are saved back.
        for (const cloud::Value &method : methods.toList()) {
            // Keeps methods_ free of duplicates and of entries that are not text: a stored cash,
            // cash, card becomes cash, card.
            if (method.isString() && !methods_.contains(method.toString()))
                methods_.append(method.toString());
        }
    } else {
        methods_ = {QStringLiteral("cash"), QStringLiteral("mobile_money")};
    }
    storedGateway_ = storedGatewayOf(school);

    banner_ = new Banner(this);
    body()->addWidget(banner_);

    body()->addWidget(subLabel(QStringLiteral("Payment Mode"), this));
    QStringList modeLabels;
    for (const Mode &m : kModes)
        modeLabels << QString::fromUtf8(m.label);
    modes_ = new ChoiceSegments(modeLabels, QStringLiteral("Payment Mode"), this);
    connect(modes_, &ChoiceSegments::chosen, this,
            [this](int index) { chooseMode(QString::fromLatin1(kModes[index].value)); });
    body()->addWidget(modes_);
    modeDescription_ = helpText(QString(), this);
    modeDescription_->setObjectName(QStringLiteral("modeDescription"));
    body()->addWidget(modeDescription_);

    // One container holds all gateway widgets, so refresh() can show or hide them together when
    // the mode changes.
    gatewaySection_ = new QWidget(this);
    gatewaySection_->setObjectName(QStringLiteral("gatewaySection"));
    auto *section = new QVBoxLayout(gatewaySection_);
    section->setContentsMargins(0, 4, 0, 0);
    section->setSpacing(10);
    section->addWidget(subLabel(QStringLiteral("Payment Gateway"), gatewaySection_));
    auto *chipRow = new QWidget(gatewaySection_);
    auto *flow = new FlowLayout(8, 8, chipRow);
    for (const GatewayDef &g : kGateways) {
        // A copy for the lambda below, which outlives this loop pass.
        const QString id = QString::fromLatin1(g.id);
        auto *holder = new QWidget(chipRow);
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto *chip = new Chip(QString::fromUtf8(g.name), Chip::Kind::Choice, holder);
        chip->setAccessibleName(QString::fromUtf8(g.name));
        // clicked comes from the user and not from setChecked(), so refresh() can set the chips
        // without calling chooseGateway() again.
        connect(chip, &QAbstractButton::clicked, this, [this, id] { chooseGateway(id); });
        line->addWidget(chip);
        // The stored choice, not a working connection: no payment service is connected.
        auto *mark = new StatusPill(QStringLiteral("selected"), AppColors::green(), holder);
        mark->setAccessibleName(QStringLiteral("%1 is selected").arg(QString::fromUtf8(g.name)));
        line->addWidget(mark);
        flow->addWidget(holder);
        // Both maps get the same ids; refresh() walks chips_ and looks up the mark by the same
        // key, so a chip without a mark would give it a null pointer.
        chips_.insert(id, chip);
        activeMarks_.insert(id, mark);
    }
    section->addWidget(chipRow);
    auto *notConnected = helpText(QStringLiteral("No payment service is connected: the keys are kept, but payment links "
                                                 "are not sent and online payments are not received."),
                                  gatewaySection_);
    notConnected->setObjectName(QStringLiteral("gatewayNotConnected"));
    section->addWidget(notConnected);
    gatewayDescription_ = helpText(QString(), gatewaySection_);
    gatewayDescription_->setObjectName(QStringLiteral("gatewayDescription"));
    section->addWidget(gatewayDescription_);

    // Both keys are obscured: what is typed here is a secret of the school,
    // whatever the gateway calls it.
    firstKey_ = new QLineEdit;
    firstKey_->setObjectName(QStringLiteral("firstKey"));
    secondKey_ = new QLineEdit;
    secondKey_->setObjectName(QStringLiteral("secondKey"));
    // The captions start empty because they depend on the gateway; refresh() fills them in.
    QWidget *firstField = field(QString(), firstKey_, kMaxGatewayKeyLength, {}, true);
    QWidget *secondField = field(QString(), secondKey_, kMaxGatewayKeyLength, {}, true);
    // Fetches the caption label inside the field, so that refresh() can change its text later.
    firstLabel_ = firstField->findChild<QLabel *>();
    secondLabel_ = secondField->findChild<QLabel *>();
    section->addWidget(firstField);
    section->addWidget(secondField);
    auto *note = new QFrame(gatewaySection_);
    note->setObjectName(QStringLiteral("keysNote"));
    // The style sheet holds a fixed colour value, so it has to be built again with the current
    // colour when the theme changes.
    AppTheme::follow(note, [note] {
        note->setStyleSheet(QStringLiteral("#keysNote { background-color: %1; border-radius: 8px; }")
                                .arg(AppTheme::color(ThemeRole::SurfaceContainerHigh).name()));
    });
    auto *noteLine = new QHBoxLayout(note);
    noteLine->setContentsMargins(12, 8, 12, 8);
    auto *noteText = new QLabel(QStringLiteral("Keys are stored securely. Lorvane support cannot access them."), note);
    noteText->setWordWrap(true);
    AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(noteText);
    noteLine->addWidget(noteText);
    section->addWidget(note);
    body()->addWidget(gatewaySection_);

    body()->addWidget(subLabel(QStringLiteral("Accepted Methods"), this));
    auto *methodRow = new QWidget(this);
    auto *methodFlow = new FlowLayout(16, 6, methodRow);
    for (const auto &[value, label] : kMethods) {
        const QString method = QString::fromLatin1(value);
        auto *box = new QCheckBox(QString::fromUtf8(label), methodRow);
        box->setAccessibleName(QString::fromUtf8(label));
        box->setChecked(methods_.contains(method));
        // Uses clicked rather than toggled: refresh() calls setChecked() on these boxes, and
        // toggled would then run toggleMethod() again and undo the change.
        connect(box, &QCheckBox::clicked, this, [this, method] { toggleMethod(method); });
        methodFlow->addWidget(box);
        methodBoxes_.insert(method, box);
    }
    body()->addWidget(methodRow);

    save_ = new SaveButton(QStringLiteral("Save Payment Config"), this);
    connect(save_, &QPushButton::clicked, this, &PaymentConfigCard::savePaymentConfig);
    body()->addWidget(save_);

    // The listener may report after the card is gone; the QPointer is null by then and the
    // callback returns before touching a member.
    QPointer<PaymentConfigCard> self(this);
    savedListener_ = settings_.savedGatewayKeys(
        schoolId_, this,
        [self](const std::optional<FirestoreDoc> &saved) {
            if (!self)
                return;
            // When there is no record, an empty map makes the hints fall back to the key labels
            // and leaves gatewaysLosingKeys() with nothing to name.
            self->savedKeys_ = saved ? saved->data() : cloud::ValueMap();
            self->refresh();
        },
        [](const Error &) {
            // Without the saved-keys record the hints name the keys; nothing else changes.
        });
    // Needed even before the listener answers: the descriptions, key captions and placeholders
    // have no text until this call.
    refresh();
}

// Takes over only the stored gateway. The mode, gateway and methods on screen may hold unsaved
// choices, which a document update must not overwrite.
void PaymentConfigCard::followDocument(const FirestoreDoc &school)
{
    storedGateway_ = storedGatewayOf(school);
    refresh();
}

void PaymentConfigCard::chooseMode(const QString &mode)
{
    // Text typed for one choice is never saved under another.
    if (mode != mode_) {
        firstKey_->clear();
        secondKey_->clear();
    }
    mode_ = mode;
    refresh();
}

void PaymentConfigCard::chooseGateway(const QString &gateway)
{
    // The same two inputs serve all gateways, so a Paystack key left in them would be sent along
    // with Flutterwave's id. Clicking the gateway already chosen keeps the typed text.
    if (gateway != gateway_) {
        firstKey_->clear();
        secondKey_->clear();
    }
    gateway_ = gateway;
    refresh();
}

void PaymentConfigCard::toggleMethod(const QString &method)
{
    // A method switched off and on again moves to the end: cash, mobile_money becomes
    // mobile_money, then mobile_money, cash.
    if (methods_.contains(method))
        methods_.removeAll(method);
    else
        methods_.append(method);
    refresh();
}

// Sets the widgets from the members and changes no member itself, so it can be called after any
// change, in any order and repeatedly.
void PaymentConfigCard::refresh()
{
    // Stays -1 for a mode that is no row of kModes. Then no segment is chosen, the offline
    // description shows and the gateway section is hidden, while mode_ keeps its value for the
    // next save.
    int modeIndex = -1;
    QString description = QString::fromUtf8(kModes[0].description);
    for (int i = 0; i < int(std::size(kModes)); ++i) {
        if (mode_ == QLatin1String(kModes[i].value)) {
            modeIndex = i;
            description = QString::fromUtf8(kModes[i].description);
        }
    }
    modes_->setCurrent(modeIndex);
    modeDescription_->setText(description);
    gatewaySection_->setVisible(mode_ == QLatin1String("online") || mode_ == QLatin1String("hybrid"));

    // The check and the mark follow different values. With Paystack stored and Kowri clicked,
    // Kowri is checked while Paystack keeps the mark until followDocument() brings a new stored
    // gateway.
    for (auto it = chips_.cbegin(); it != chips_.cend(); ++it) {
        it.value()->setChecked(it.key() == gateway_);
        activeMarks_.value(it.key())->setVisible(it.key() == storedGateway_);
    }
    const GatewayDef &def = gatewayDef(gateway_);
    gatewayDescription_->setText(QString::fromUtf8(def.description));
    const QString firstLabel = QString::fromUtf8(def.firstLabel);
    const QString secondLabel = QString::fromUtf8(def.secondLabel);
    firstLabel_->setText(firstLabel);
    secondLabel_->setText(secondLabel);
    firstKey_->setAccessibleName(firstLabel);
    secondKey_->setAccessibleName(secondLabel);
    // The record names its entries by gateway id and suffix, whatever the labels say: for Kowri,
    // "kowriPublicKey" stands for the API Key and "kowriSecretKey" for the Merchant ID.
    const auto saved = [this](const QString &suffix) { return savedKeys_.value(gateway_ + suffix).toBool(); };
    firstKey_->setPlaceholderText(saved(QStringLiteral("PublicKey")) ? kSavedHint : firstLabel);
    secondKey_->setPlaceholderText(saved(QStringLiteral("SecretKey")) ? kSavedHint : secondLabel);

    for (auto it = methodBoxes_.cbegin(); it != methodBoxes_.cend(); ++it)
        it.value()->setChecked(methods_.contains(it.key()));
}

// Returns the display names of gateways other than gateway_ that have a saved key. With
// paystackPublicKey and paystackSecretKey true, kowriPublicKey false and BluPay chosen, the result
// is Paystack alone.
QStringList PaymentConfigCard::gatewaysLosingKeys() const
{
    QStringList names;
    // A gateway can have two saved keys but should be named once in the question.
    const auto note = [&names](const QString &name) {
        if (!names.contains(name))
            names.append(name);
    };
    for (auto it = savedKeys_.cbegin(); it != savedKeys_.cend(); ++it) {
        if (!it.value().toBool())
            continue;
        for (const QString &suffix : {QStringLiteral("PublicKey"), QStringLiteral("SecretKey")}) {
            if (!it.key().endsWith(suffix))
                continue;
            // Cutting the suffix leaves the gateway id: "paystackPublicKey" gives "paystack".
            const QString id = it.key().chopped(suffix.size());
            // An entry named by the suffix alone belongs to no gateway, and the chosen gateway is
            // the one whose keys are kept.
            if (id.isEmpty() || id == gateway_)
                continue;
            // A gateway that is not in kGateways is named by its id, so the loss of its keys is
            // still announced.
            QString name = id;
            for (const GatewayDef &g : kGateways) {
                if (id == QLatin1String(g.id))
                    name = QString::fromUtf8(g.name);
            }
            note(name);
        }
    }
    return names;
}

void PaymentConfigCard::savePaymentConfig()
{
    // question_ turns null by itself when the dialog is deleted, so this blocks a second question
    // only while the first one exists.
    if (save_->isBusy() || question_)
        return;
    // An earlier save's message would read as the answer to this one, even
    // after a Cancel that saved nothing.
    banner_->setMessage(QString(), false);
    const QStringList losing = gatewaysLosingKeys();
    if (losing.isEmpty()) {
        save();
        return;
    }
    // Joins the names for the sentence: one name stands alone, and three become "Paystack, Kowri
    // and BluPay". The list is not empty here, which constLast() requires.
    QString named = losing.constLast();
    if (losing.size() > 1)
        named = QStringList(losing.cbegin(), losing.cend() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + named;

    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("removeKeysQuestion"));
    dialog->setWindowTitle(QStringLiteral("Remove saved keys?"));
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto *text = new QLabel(QStringLiteral("Saving will remove the saved keys of %1. Continue?").arg(named), dialog);
    text->setObjectName(QStringLiteral("removeKeysText"));
    // A name may be a raw id taken from the stored record, so it is shown literally and not read
    // as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    AppText::bodyMd().applyTo(text);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelRemoveKeys"));
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *proceed = new QPushButton(QStringLiteral("Continue"), dialog);
    proceed->setObjectName(QStringLiteral("confirmRemoveKeys"));
    proceed->setProperty("lvVariant", QStringLiteral("text"));
    for (QPushButton *button : {cancel, proceed}) {
        // Without this, Continue would become the default button whenever it has the focus.
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    // Cancel is the safe answer a stray Enter gives.
    cancel->setDefault(true);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(proceed, &QPushButton::clicked, dialog, &QDialog::accept);
    // Only Continue leads to save(); Cancel or closing the dialog leaves the stored configuration
    // and the typed keys as they are.
    connect(dialog, &QDialog::accepted, this, &PaymentConfigCard::save);
    question_ = dialog;
    // open() returns at once, so the save happens later, from the accepted signal, and not in this
    // call.
    dialog->open();
}

void PaymentConfigCard::save()
{
    // Checked again because the confirmed path arrives here some time after the check in
    // savePaymentConfig().
    if (save_->isBusy())
        return;
    save_->setBusy(true);
    banner_->setMessage(QString(), false);
    cloud::ValueList methods;
    for (const QString &method : methods_)
        methods.append(method);
    // The keys are not part of this map; they are passed on as separate arguments.
    const cloud::ValueMap config{{QStringLiteral("mode"), mode_},
                                 {QStringLiteral("gateway"), gateway_},
                                 {QStringLiteral("acceptedMethods"), methods}};
    whenSaved(this, settings_.savePaymentConfig(schoolId_, config, firstKey_->text(), secondKey_->text()),
              [this](std::optional<QString> failure) {
                  // The typed keys are cleared only after success, so a failed save can be tried
                  // again without entering them anew.
                  if (!failure) {
                      firstKey_->clear();
                      secondKey_->clear();
                  }
                  banner_->setMessage(failure.value_or(QStringLiteral("Payment configuration saved.")), !failure);
                  save_->setBusy(false);
              });
}

}  // namespace lorvane
