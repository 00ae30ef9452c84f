/*
 * Turns stored finance values into the words and colours on screen, and typed amounts back into
 * numbers. Formatting and parsing are plain functions over their arguments, and the label lookups
 * walk constant tables of key and label pairs. The colour helpers build on each other: luminance
 * feeds contrast, contrast drives readableAccent, and setAccentText applies that shade to a label
 * and repeats it when the theme changes. The last functions build form fields, where labelled
 * takes over an input such as the one amountInput returns.
 */
#include "lib/screens/shared/finance_texts.h"

#include "lib/models/firestore_doc.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/utils/money_rules.h"
#include "lib/utils/names.h"
#include "records/school_records.h"
#include "platform/core/error.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace lorvane::finance {

namespace {

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. Alpha plays no part.
double luminance(const QColor &c)
{
    // Channels are stored gamma-encoded and must be made linear before they are weighted. The
    // near-black range uses the straight segment of the curve.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // Taking the lighter colour on top makes the order of the arguments irrelevant. Black and
    // white give (1 + 0.05) / (0 + 0.05) = 21, two equal colours give 1, and the 0.05 keeps black
    // from dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Blends channel by channel: amount 0 gives `from`, 1 gives `to`. The alpha of both is dropped, so
// the result is opaque.
QColor mixed(const QColor &from, const QColor &to, double amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

}  // namespace

QString failureText(const std::exception &e)
{
    // The cast looks at the object's real type, so callers must catch by reference: an Error
    // copied into a std::exception would lose its message.
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromUtf8(e.what());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    return contrast(a, b);
}

QString fmtGhs(double amount)
{
    return money::ghs(amount);
}

QString plainAmount(const cloud::Value &stored)
{
    const QString text = formats::numberText(stored);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

std::optional<double> parseAmount(const QString &text, AmountRule rule)
{
    // Digits with one optional point and an optional exponent: a thousands
    // comma, a space or a currency sign makes the text something else than a
    // number, and guessing what was meant could record the wrong sum.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // The pattern does not limit the size: "1e999" matches it but overflows a double, and is
    // turned away here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // "0" fails AboveZero and passes ZeroOrAbove; "-5" fails both. "-0" compares equal to 0, so it
    // passes ZeroOrAbove and reaches the return below.
    if (rule == AmountRule::AboveZero ? !(value > 0) : !(value >= 0))
        return std::nullopt;
    return value == 0 ? 0.0 : value;  // "-0" is stored as 0
}

QString pickerName(const FirestoreDoc &student)
{
    namespace rf = records::field;
    const QString name =
        fmtName(student.strOr(rf::firstName), student.strOr(rf::lastName), student.strOr(rf::otherNames));
    // Trimmed first, so a number made only of spaces counts as none and leaves no dangling dot
    // after the name.
    const QString admission = student.strOr(rf::admissionNumber).trimmed();
    return admission.isEmpty() ? name : name + QStringLiteral(" · ") + admission;
}

const QList<std::pair<QString, QString>> &paymentMethods()
{
    // Built once on first use and alive until the program ends, so callers may keep the reference.
    // The keys are what lookups compare with stored text, so changing one would cut existing
    // records off from their label.
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("mobile_money"), QStringLiteral("Mobile Money")},
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("bank_transfer"), QStringLiteral("Bank Transfer")},
        {QStringLiteral("cheque"), QStringLiteral("Cheque")},
    };
    return table;
}

const QList<std::pair<QString, QString>> &templateCategories()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("tuition"), QStringLiteral("Tuition")}, {QStringLiteral("pta"), QStringLiteral("PTA")},
        {QStringLiteral("sports"), QStringLiteral("Sports")},   {QStringLiteral("ict"), QStringLiteral("ICT")},
        {QStringLiteral("library"), QStringLiteral("Library")}, {QStringLiteral("exam"), QStringLiteral("Exam")},
        {QStringLiteral("uniform"), QStringLiteral("Uniform")}, {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return table;
}

const QList<std::pair<QString, QString>> &expenseCategories()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("utilities"), QStringLiteral("Utilities")},
        {QStringLiteral("salaries"), QStringLiteral("Salaries")},
        {QStringLiteral("supplies"), QStringLiteral("Supplies")},
        {QStringLiteral("maintenance"), QStringLiteral("Maintenance")},
        {QStringLiteral("transport"), QStringLiteral("Transport")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return table;
}

std::optional<QString> methodLabel(const QString &method)
{
    // The comparison is exact and case-sensitive: "cash" finds its label, "Cash" gives none.
    for (const auto &[key, label] : paymentMethods())
        if (key == method)
            return label;
    return std::nullopt;
}

QString categoryLabel(const QList<std::pair<QString, QString>> &table, const QString &stored)
{
    for (const auto &[key, label] : table)
        if (key == stored)
            return label;
    return stored;
}

QColor statusColor(const QString &status)
{
    if (status == QLatin1String("pending"))
        return AppColors::amber();
    if (status == QLatin1String("failed"))
        return AppColors::chartRed();
    return AppColors::green();
}

// Tries 21 blends from the accent itself towards white or black, 5% further each time, and returns
// the first that passes on both backgrounds. The accent therefore changes no more than needed, and
// one that already passes comes back in its own colour.
QColor readableAccent(const QColor &accent)
{
    const QColor card = AppTheme::color(ThemeRole::Card);
    const QColor page = AppTheme::color(ThemeRole::Scaffold);
    // Around luminance 0.18 black and white contrast about equally: white gives 1.05 / 0.23,
    // roughly 4.6, and black 0.23 / 0.05, also 4.6. Below it white is the stronger direction,
    // above it black.
    const QColor toward = luminance(card) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = mixed(accent, toward, step / 20.0);
        if (contrast(candidate, card) >= 4.5 && contrast(candidate, page) >= 4.5)
            return candidate;
    }
    // Reached when even pure white or black misses 4.5 on one of the two backgrounds; it is the
    // furthest the blend can go.
    return toward;
}

void setAccentText(QLabel *label, const QColor &accent)
{
    // The label's text style keeps the fixed colour; each theme gets its own
    // readable shade of the accent. The accent is kept on the label and one
    // follower per label reads it, so a label given its accent at every
    // refresh does not gather a follower each time.
    static constexpr char kAccent[] = "lorvaneAccent";
    // Must be read before the property is set on the next line; afterwards it would be valid for a
    // first call too, and no follower would be registered.
    const bool following = label->property(kAccent).isValid();
    label->setProperty(kAccent, accent);
    const auto restyle = [](QLabel *target) {
        TextStyle style;
        // The label's present font is put back into the style, so applying it changes the colour
        // and not the typeface or size.
        style.font = target->font();
        style.color = readableAccent(target->property(kAccent).value<QColor>());
        style.applyTo(target);
    };
    // The follower registered earlier reads the accent from the property, so a later call needs
    // only one repaint with the new value.
    if (following) {
        restyle(label);
        return;
    }
    QPointer<QLabel> guard(label);
    AppTheme::follow(label, [guard, restyle] {
        if (guard)
            restyle(guard);
    });
}

QWidget *labelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *caption = new QLabel(label, box);
    caption->setTextFormat(Qt::PlainText);
    caption->setBuddy(field);
    AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(caption);
    column->addWidget(caption);
    // The field now belongs to the box and is destroyed with it; callers must not delete it
    // separately.
    field->setParent(box);
    column->addWidget(field);
    // A name the field already has is kept. Otherwise the caption serves without its required
    // mark: "Reference *" becomes "Reference".
    if (field->accessibleName().isEmpty())
        field->setAccessibleName(QString(label).remove(QStringLiteral(" *")));
    return box;
}

QLineEdit *amountInput()
{
    // Created without a parent, so the caller owns it until it is placed, for example through
    // labelled. The input hint only steers on-screen keyboards; letters can still be typed, and
    // the text needs parseAmount before use.
    auto *amount = new QLineEdit;
    amount->setObjectName(QStringLiteral("amountField"));
    amount->setPlaceholderText(QStringLiteral("0.00"));
    amount->setMaxLength(kMaxAmountLength);
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount->setAccessibleName(QStringLiteral("Amount (GHS)"));
    return amount;
}

}  // namespace lorvane::finance
