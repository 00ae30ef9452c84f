#pragma once

#include "platform/cloud/value.h"

#include <QColor>
#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QWidget;

namespace lorvane {
class FirestoreDoc;
}

// The words, figures and colours the finance screens of every portal share.
namespace lorvane::finance {

// "GHS 1,234.50"; a negative amount keeps its minus after "GHS ". Amounts
// that are not finite (never stored by this program) read "GHS —".
QString fmtGhs(double amount);

// A stored amount as the record holds it (150, 150.0, 150.5); "0" when missing.
QString plainAmount(const cloud::Value &stored);

// What an amount field may hold.
enum class AmountRule {
    AboveZero,    // a payment: something must be paid
    ZeroOrAbove,  // a template or an expense: a free item or a waived bill is fine
};
// The trimmed text read as a plain decimal number ("1200", "0.5", "1e3" are
// numbers; "1,200", "12 00", "abc", "inf", "nan" are not), or none when it does
// not read as one or breaks the rule.
std::optional<double> parseAmount(const QString &text, AmountRule rule);
// What an amount field that holds something other than an amount it accepts says.
inline const QString kInvalidAmount = QStringLiteral("Enter a valid amount.");

// A student as a picker lists her: "MENSAH, Ama · ACB0020", the admission
// number telling apart two pupils of one name; the name alone when she has none.
QString pickerName(const FirestoreDoc &student);

// Labels of the stored keys; an unknown key gives none.
std::optional<QString> methodLabel(const QString &method);
const QList<std::pair<QString, QString>> &paymentMethods();
const QList<std::pair<QString, QString>> &templateCategories();
const QList<std::pair<QString, QString>> &expenseCategories();
// The category's label, or the stored text itself for a key outside `table`.
QString categoryLabel(const QList<std::pair<QString, QString>> &table, const QString &stored);

// The colour of a payment status: verified green, pending amber, failed red,
// anything else green.
QColor statusColor(const QString &status);

// The contrast of two colours, 1 to 21, as the readability rules count it.
double contrastRatio(const QColor &a, const QColor &b);

// `accent` darkened (light theme) or lightened (dark theme) until it reads
// at 4.5:1 on both the card and the page of the theme on screen.
QColor readableAccent(const QColor &accent);
// Paints `label` in the readable form of `accent`, again after every theme switch.
void setAccentText(QLabel *label, const QColor &accent);

// What a failed action says: a lorvane::Error's message, else the exception's text.
QString failureText(const std::exception &e);

// The longest texts the finance forms take.
inline constexpr int kMaxNameLength = 120;
inline constexpr int kMaxDescriptionLength = 500;
inline constexpr int kMaxReferenceLength = 100;
inline constexpr int kMaxAmountLength = 20;
inline constexpr int kMaxSearchLength = 100;

// A field label such as "Amount (GHS) *" over its input.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent);
// A form's amount in cedis: "0.00" while empty, a number keyboard, at most
// kMaxAmountLength characters.
QLineEdit *amountInput();

}  // namespace lorvane::finance
