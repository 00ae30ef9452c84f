#pragma once

#include "platform/cloud/value.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// Every figure and date the program prints goes through these functions, so that
// all screens and documents write numbers and dates the same way, in English
// whatever the machine's locale.
namespace lorvane::formats {

// Shortest text that reads back as the same double; a whole double keeps ".0"
// (150.0 -> "150.0", 72.5 -> "72.5", 1e21 -> "1e+21", NaN -> "NaN").
QString shortestDouble(double value);
// 150 -> "150".
QString integerText(qint64 value);
// A stored number as written: an integer without decimals, a double by
// shortestDouble; anything else gives an empty text.
QString numberText(const cloud::Value &number);

// `places` decimals (0 to 20) rounded from the exact binary value with ties away
// from zero: 1.25 -> "1.3", 0.125 -> "0.13", but 1.005 -> "1.00" because the
// stored value is just below 1.005. printf would round exact ties to even.
QString fixed(double value, int places);
// fixed() with comma-grouped thousands: 1234.5 at 2 -> "1,234.50".
QString grouped(double value, int places);

// Rounds value * 10^places to a whole number, halves away from zero, and scales
// back: the rounding the stored totals and shown averages are computed with.
double roundHalfAway(double value, int places = 0);
// Rounds the value's shortest decimal form (the digits shortestDouble writes)
// to `places` decimals, halves away from zero: 1.005 becomes 1.01 and 28.175
// becomes 28.18, as a person adding the printed figures expects, where
// roundHalfAway and fixed() follow the binary value just below the half.
double roundDecimal(double value, int places);
// Halves away from zero; NaN gives 0 and values beyond the range saturate.
qint64 roundToInteger(double value);

// "5 Mar 2025".
QString dayMonthYear(const QDate &date);
QString dayMonthYear(const QDateTime &moment);
// "Sunday, 13 December 2026".
QString longDate(const QDate &date);
QString longDate(const QDateTime &moment);
// "Sunday, 13th December 2026": the day of the month with its English ordinal.
QString ordinalLongDate(const QDate &date);
// 1 -> "1st", 2 -> "2nd", 3 -> "3rd", 11 -> "11th", 22 -> "22nd", 13 -> "13th".
QString ordinal(int number);
// "13/12/2026", without leading zeros on day and month.
QString slashDate(const QDate &date);
QString slashDate(const QDateTime &moment);

// A day as a Ghanaian cash book or register writes it, day before month:
// "16/09/2026", "2/10/26", "16-09-2026", "16.09.2026", "2026-09-16",
// "02-Oct-2026", "2 Nov 2026", "2nd November 2026", "Nov 2, 2026". Month
// names in English, any letter case; a two-digit year is of this century.
// None for anything else, and for a day the calendar does not have
// ("31/02/2026", "32/13/2015").
std::optional<QDate> readDay(const QString &text);

}  // namespace lorvane::formats
