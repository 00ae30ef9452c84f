/*
 * Converts numbers and dates to fixed English text, rounds doubles, and reads typed days back into
 * dates. The number writers take decimal digits from std::to_chars and place the point, sign and
 * rounding themselves, so the locale plays no part. fixed() rounds the exact binary expansion
 * while roundDecimal() rounds the shortest decimal text; both share the same digit carry. Date
 * writers taking a moment first reduce it to its local day and then use the QDate overload, where
 * an invalid date becomes empty text. readDay() tries its patterns in turn and lets the calendar
 * check decide.
 */
#include "lib/utils/formats.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace lorvane::formats {

namespace {

// Beyond this, fixed notation gives way to the shortest form (as 1e21 does).
constexpr double kFixedLimit = 1e21;

QString nonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

// Adds one to a run of decimal digits; returns false when it carries out of the run.
bool incrementDigits(std::string &digits)
{
    // Runs from the last digit and turns each 9 into 0 until one digit can take the carry: "199"
    // becomes "200". "999" is left as "000" with false returned, and the caller must then put a
    // "1" in front.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return true;
        }
        *it = '0';
    }
    return false;
}

QString groupThousands(const QString &integerDigits)
{
    QString out;
    const qsizetype n = integerDigits.size();
    out.reserve(n + n / 3);
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: for "1234567"
        // that is before index 1 (six left) and index 4 (three left), giving "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            out.append(QLatin1Char(','));
        out.append(integerDigits[i]);
    }
    return out;
}

QString fourDigitYear(int year)
{
    // Year 987 gives "0987"; negative years are written without padding.
    return year < 0 ? QString::number(year) : QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

// Indexed by month() - 1, so the date must be valid: an invalid QDate has month 0 and would index
// before the array. The public date functions check validity before they get here.
constexpr std::array<const char *, 12> kMonths{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
// Monday comes first because QDate::dayOfWeek() counts from 1 for Monday.
constexpr std::array<const char *, 7> kWeekdays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                "Friday", "Saturday", "Sunday"};

QString monthName(const QDate &date)
{
    return QString::fromLatin1(kMonths[date.month() - 1]);
}

QDate localDate(const QDateTime &moment)
{
    // The local day can differ from the stored one: 23:30 UTC is already the next day on a machine
    // at UTC+1. An invalid moment gives a null date, which the callers print as empty text.
    return moment.isValid() ? moment.toLocalTime().date() : QDate();
}

}  // namespace

QString shortestDouble(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits in scientific form, e.g. "-7.25e+01".
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string text(buffer.data(), result.ptr);
    const bool negative = text.front() == '-';
    const std::size_t ePos = text.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (text[i] != '.')
            digits.push_back(text[i]);
    }
    const int exponent = std::stoi(text.substr(ePos + 1));
    const int k = int(digits.size());
    const int n = exponent + 1;  // the value is 0.digits x 10^n

    // The position n of the point against the digit count k picks the layout. 150 has digits "15"
    // and n = 3, so one zero is added: "150.0". 72.5 has "725" and n = 2: "72.5". 0.05 has "5" and
    // n = -1, so one zero follows the point: "0.05". 1e21 has n = 22 and falls through to "1e+21",
    // and 1e-7 with n = -6 to "1e-7".
    std::string out = negative ? "-" : "";
    if (k <= n && n <= 21) {
        out += digits + std::string(std::size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, std::size_t(n)) + "." + digits.substr(std::size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(std::size_t(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        out += (n - 1 < 0 ? "e" : "e+") + std::to_string(n - 1);
    }
    return QString::fromStdString(out);
}

QString integerText(qint64 value)
{
    return QString::number(value);
}

QString numberText(const cloud::Value &number)
{
    // Integers are handled first so that they never pass through a double, which cannot hold every
    // whole number above 2^53.
    if (number.isInteger())
        return integerText(number.toInteger());
    if (number.isDouble())
        return shortestDouble(number.toDouble());
    return QString();
}

QString fixed(double value, int places)
{
    places = std::clamp(places, 0, 20);
    if (!std::isfinite(value))
        return nonFinite(value);
    const double magnitude = std::fabs(value);
    if (magnitude >= kFixedLimit)
        return shortestDouble(value);

    // Every double is a finite binary fraction, so a fixed expansion with enough
    // digits is exact: m * 2^-k needs k decimals. Round that text by hand, since
    // the library rounds exact ties to even.
    int binaryExponent = 0;
    std::frexp(magnitude, &binaryExponent);
    // frexp gives magnitude = m * 2^e with m in [0.5, 1) and 53 significant bits, so the value is
    // a multiple of 2^(e-53) and needs at most 53 - e decimals. 1074 covers the smallest
    // subnormal, and the buffer has room for that many digits.
    const int exactDecimals = std::clamp(53 - binaryExponent, 0, 1074);
    // At least one decimal beyond `places` is needed, because the first dropped digit is read
    // below.
    const int decimals = std::max(exactDecimals, places + 1);
    std::array<char, 1200> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::fixed, decimals);
    const std::string exact(buffer.data(), result.ptr);
    const std::size_t point = exact.find('.');

    // The point is left out so that a carry can run from the decimals into the integer part. As
    // the expansion is exact, the first dropped digit alone settles the rounding. 99.5 at 0 places
    // keeps "99", sees "5", carries out to "00" and becomes "100".
    std::string kept = exact.substr(0, point) + exact.substr(point + 1, std::size_t(places));
    if (exact[point + 1 + std::size_t(places)] >= '5') {
        if (!incrementDigits(kept))
            kept.insert(kept.begin(), '1');
    }
    // Counted from the end, since a carry may have made the integer part one digit longer.
    const std::size_t integerLength = kept.size() - std::size_t(places);
    std::string out = value < 0 ? "-" : "";
    out += kept.substr(0, integerLength);
    if (places > 0)
        out += "." + kept.substr(integerLength);
    return QString::fromStdString(out);
}

QString grouped(double value, int places)
{
    const QString text = fixed(value, places);
    // "NaN", "Infinity" and exponent forms have no plain run of integer digits to group.
    if (!std::isfinite(value) || std::fabs(value) >= kFixedLimit)
        return text;
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString unsignedText = negative ? text.mid(1) : text;
    const qsizetype point = unsignedText.indexOf(QLatin1Char('.'));
    const QString integerDigits = point < 0 ? unsignedText : unsignedText.left(point);
    const QString fraction = point < 0 ? QString() : unsignedText.mid(point);
    return (negative ? QStringLiteral("-") : QString()) + groupThousands(integerDigits) + fraction;
}

double roundHalfAway(double value, int places)
{
    if (places <= 0)
        return std::round(value);
    const double scale = std::pow(10.0, places);
    // The product is itself rounded to a double before std::round sees it: 1.45 at 1 place becomes
    // exactly 14.5 and gives 1.5, while fixed() looks at the stored value just below 1.45 and
    // gives "1.4".
    return std::round(value * scale) / scale;
}

double roundDecimal(double value, int places)
{
    places = std::clamp(places, 0, 20);
    if (!std::isfinite(value) || std::fabs(value) >= kFixedLimit)
        return value;
    // The shortest text that reads back as this double, in plain decimals.
    std::array<char, 400> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                       std::chars_format::fixed);
    std::string shortest(buffer.data(), written.ptr);
    std::size_t point = shortest.find('.');
    if (point == std::string::npos) {
        point = shortest.size();
        shortest += '.';
    }
    // The added zeros ensure that the kept decimals and the first dropped digit exist, however
    // short the text is. 1.005 at 2 places becomes "1.005000", keeps "100", sees "5" and ends as
    // 1.01.
    shortest.append(std::size_t(places) + 1, '0');

    std::string kept = shortest.substr(0, point) + shortest.substr(point + 1, std::size_t(places));
    if (shortest[point + 1 + std::size_t(places)] >= '5') {
        if (!incrementDigits(kept))
            kept.insert(kept.begin(), '1');
    }
    const std::size_t integerLength = kept.size() - std::size_t(places);
    // The final "0" leaves a digit after the point even at 0 places and does not change the value.
    const std::string text = kept.substr(0, integerLength) + "." + kept.substr(integerLength) + "0";
    double rounded = 0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    // Rounding worked on the magnitude, so -1.005 mirrors 1.005 and gives -1.01.
    return value < 0 ? -rounded : rounded;
}

qint64 roundToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The largest qint64, 2^63 - 1, has no exact double, so the upper test is against 2^63 and
    // includes it. -2^63 is exact and fits, hence the strict test below. Both must precede the
    // cast, which is undefined for values out of range.
    if (rounded >= limit)
        return std::numeric_limits<qint64>::max();
    if (rounded < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}

QString dayMonthYear(const QDate &date)
{
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(monthName(date).left(3), fourDigitYear(date.year()));
}

QString dayMonthYear(const QDateTime &moment)
{
    return dayMonthYear(localDate(moment));
}

QString longDate(const QDate &date)
{
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1, %2 %3 %4")
        .arg(QString::fromLatin1(kWeekdays[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(monthName(date), fourDigitYear(date.year()));
}

QString longDate(const QDateTime &moment)
{
    return longDate(localDate(moment));
}

QString ordinal(int number)
{
    const int lastTwo = std::abs(number) % 100;
    const char *suffix = "th";
    // 11, 12 and 13 keep "th" in every hundred: 112 gives "112th", but 121 gives "121st".
    if (lastTwo < 11 || lastTwo > 13) {
        switch (lastTwo % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return QString::number(number) + QLatin1String(suffix);
}

QString ordinalLongDate(const QDate &date)
{
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1, %2 %3 %4")
        .arg(QString::fromLatin1(kWeekdays[date.dayOfWeek() - 1]), ordinal(date.day()), monthName(date),
             fourDigitYear(date.year()));
}

QString slashDate(const QDate &date)
{
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(fourDigitYear(date.year()));
}

QString slashDate(const QDateTime &moment)
{
    return slashDate(localDate(moment));
}

namespace {

int monthOfName(const QString &name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    static const char *const full[] = {"january", "february", "march",     "april",   "may",      "june",
                                       "july",    "august",   "september", "october", "november", "december"};
    const QString lower = name.toLower();
    for (int i = 0; i < 12; ++i)
        if (lower == QLatin1String(names[i]) || lower == QLatin1String(full[i])
            || (i == 8 && lower == QLatin1String("sept")))
            return i + 1;
    // 0 means no month matched; names must match in full, so "Septem" is not accepted.
    return 0;
}

int fullYear(const QString &digits)
{
    const int year = digits.toInt();
    return digits.size() == 2 ? 2000 + year : year;
}

std::optional<QDate> validDay(int year, int month, int day)
{
    const QDate date(year, month, day);
    // Four-digit input such as "0026" is a real year to QDate and is turned down here; two-digit
    // years have already had 2000 added by fullYear().
    if (!date.isValid() || year < 1000)
        return std::nullopt;
    return date;
}

}  // namespace

std::optional<QDate> readDay(const QString &text)
{
    // Trims the ends and reduces inner runs of blanks to one space, which is all the patterns
    // allow for.
    const QString t = text.simplified();
    // The \2 demands the same separator twice, so "16/09-2026" does not match. Day and month are
    // told apart by position alone: "2/10/26" is 2 October 2026.
    static const QRegularExpression numeric(QStringLiteral("^(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{4}|\\d{2})$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression named(QStringLiteral(
        "^(\\d{1,2})(?:st|nd|rd|th)?[ /-]([A-Za-z]{3,9})\\.?,?[ /-](\\d{4}|\\d{2})$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression monthFirst(QStringLiteral(
        "^([A-Za-z]{3,9})\\.? (\\d{1,2})(?:st|nd|rd|th)?,? (\\d{4})$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = numeric.match(t); m.hasMatch())
        return validDay(fullYear(m.captured(4)), m.captured(3).toInt(), m.captured(1).toInt());
    if (const auto m = iso.match(t); m.hasMatch())
        return validDay(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const auto m = named.match(t); m.hasMatch()) {
        const int month = monthOfName(m.captured(2));
        // The pattern accepts any word of 3 to 9 letters, so "16 Foo 2026" gets this far and is
        // dropped here.
        if (month == 0)
            return std::nullopt;
        return validDay(fullYear(m.captured(3)), month, m.captured(1).toInt());
    }
    if (const auto m = monthFirst.match(t); m.hasMatch()) {
        const int month = monthOfName(m.captured(1));
        if (month == 0)
            return std::nullopt;
        return validDay(m.captured(3).toInt(), month, m.captured(2).toInt());
    }
    return std::nullopt;
}

}  // namespace lorvane::formats
