/*
 * Turns the rows of a staff spreadsheet into profile maps and stores them. readRows passes each
 * row to validateRow, which tidies the texts and gathers the row's errors. importRows then hands
 * the rows to the import steps shared through record_import, together with callbacks into
 * PeopleService that read the school, reserve staff IDs and write the profiles. The column keys
 * tie the steps together: columns() declares them, validateRow checks the texts under them and
 * toMap translates them to stored field names.
 */
#include "lib/services/staff_import.h"

#include "lib/services/cloud_app.h"
#include "lib/services/people_service.h"
#include "records/school_records.h"

#include <QFutureWatcher>
#include <QRegularExpression>

namespace lorvane {

namespace {

namespace f = records::field;
using record_import::quoted;

namespace key {
// These keys name a row's texts during the import and are not always the stored field names: toMap
// writes subjects as teachingSubjects, classes as assignedClasses and employmentDate as joinDate.
const QString firstName = QStringLiteral("firstName");
const QString lastName = QStringLiteral("lastName");
const QString otherNames = QStringLiteral("otherNames");
const QString staffId = QStringLiteral("staffId");
const QString email = QStringLiteral("email");
const QString phone = QStringLiteral("phone");
const QString gender = QStringLiteral("gender");
const QString role = QStringLiteral("role");
const QString subjects = QStringLiteral("subjects");
const QString classes = QStringLiteral("classes");
const QString qualification = QStringLiteral("qualification");
const QString dateOfBirth = QStringLiteral("dateOfBirth");
const QString address = QStringLiteral("address");
const QString employmentDate = QStringLiteral("employmentDate");
}  // namespace key

// Checks each part against its own range and converts nothing, so the text itself is what gets
// stored. "15/06/1985" and "1/6/1985" pass; "15/06/85" fails because year 85 lies below 1950.
bool isDayMonthYear(const QString &text, const QDate &today)
{
    static const QRegularExpression shape(QStringLiteral("^([0-9]+)/([0-9]+)/([0-9]+)$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return false;
    // Long digit runs would overflow; no valid part has more than four digits.
    for (int i = 1; i <= 3; ++i)
        if (m.capturedView(i).size() > 4)
            return false;
    // The length check above leaves at most four digits in each part, so these conversions stay
    // well inside int.
    const int day = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int year = m.captured(3).toInt();
    // Only the year of `today` counts: when that is 2024, 31/12/2024 passes and 01/01/2025 does
    // not.
    return day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1950 && year <= today.year();
}

// Blank parts are dropped, so "Mathematics, , Science" gives two items, and an empty text gives an
// empty list rather than a list with one empty string.
cloud::ValueList splitList(const QString &text)
{
    cloud::ValueList out;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            out.append(item);
    }
    return out;
}

}  // namespace

const QList<StaffImport::Column> &StaffImport::columns()
{
    // The order here is the order of the template's columns, and templateExampleRow() repeats it
    // by position. A column added or moved needs the same change there.
    static const QList<Column> list = {
        {QStringLiteral("First Name *"), key::firstName},
        {QStringLiteral("Last Name *"), key::lastName},
        {QStringLiteral("Other Names"), key::otherNames},
        {QStringLiteral("Staff ID (leave blank = auto-generate)"), key::staffId},
        {QStringLiteral("Email *"), key::email},
        {QStringLiteral("Phone *"), key::phone},
        {QStringLiteral("Gender * (Male/Female)"), key::gender},
        {QStringLiteral("Role * (teacher/non-teaching/admin)"), key::role},
        {QStringLiteral("Teaching Subjects (comma-separated)"), key::subjects},
        {QStringLiteral("Assigned Classes (comma-separated)"), key::classes},
        {QStringLiteral("Qualification"), key::qualification},
        {QStringLiteral("Date of Birth (DD/MM/YYYY)"), key::dateOfBirth},
        {QStringLiteral("Address"), key::address},
        {QStringLiteral("Employment Date (DD/MM/YYYY)"), key::employmentDate},
    };
    return list;
}

QStringList StaffImport::templateHeaders()
{
    return record_import::headersOf(columns());
}

QStringList StaffImport::templateExampleRow()
{
    // Each entry belongs to the column at the same position in columns(). The two empty ones fall
    // under Other Names and Staff ID, which are both optional.
    return {QStringLiteral("(Example) Kwame"),
            QStringLiteral("Asante"),
            QString(),
            QString(),
            QStringLiteral("kwame.asante@example.com"),
            QString::fromLatin1(examplePhone),
            QStringLiteral("Male"),
            QStringLiteral("teacher"),
            QStringLiteral("Mathematics, Science"),
            QStringLiteral("JHS 1A, JHS 2B"),
            QStringLiteral("B.Ed"),
            QStringLiteral("15/06/1985"),
            QStringLiteral("12 Liberation Road, Accra"),
            QStringLiteral("01/09/2022")};
}

QHash<QString, int> StaffImport::detectColumns(const QStringList &headers)
{
    return record_import::detectColumns(columns(), headers);
}

bool StaffImport::isValidEmail(const QString &text)
{
    return record_import::isValidEmail(text);
}

// Goes through every check instead of stopping at the first failure, so one pass reports all the
// problems of a row. The format checks skip empty texts: a blank required cell gets only its "is
// required" message, and a blank optional one gets none.
StaffImportRow StaffImport::validateRow(int rowNumber, const std::function<QString(const QString &)> &cell,
                                        const QDate &today)
{
    StaffImportRow row;
    record_import::takeTexts(row, rowNumber, columns(), cell);
    // Gender and role are kept as typed before the row's texts are overwritten, so the messages
    // below can quote what the user actually wrote.
    const QString typedGender = row.text(key::gender);
    const QString typedRole = row.text(key::role);
    row.texts.insert(key::gender, record_import::capitalised(typedGender));
    row.texts.insert(key::role, typedRole.toLower());

    record_import::Messages msg(rowNumber, row.errors);
    const QList<std::pair<QString, QString>> required = {
        {key::firstName, QStringLiteral("First Name")}, {key::lastName, QStringLiteral("Last Name")},
        {key::email, QStringLiteral("Email")},          {key::phone, QStringLiteral("Phone")},
        {key::gender, QStringLiteral("Gender")},        {key::role, QStringLiteral("Role")},
    };
    for (const auto &[k, label] : required)
        if (row.text(k).isEmpty())
            msg.add(label, QStringLiteral(" is required"));

    // Compared in lower case, so "MALE" and "male" are both accepted.
    const QString gender = typedGender.toLower();
    if (!gender.isEmpty() && gender != QLatin1String("male") && gender != QLatin1String("female"))
        msg.add(QStringLiteral("Gender"), QStringLiteral(" must be Male or Female — got ") + quoted(typedGender));
    if (!typedRole.isEmpty()) {
        // Hyphens and spaces are taken out of a copy used only for this comparison:
        // "Non-Teaching", "non teaching" and "nonteaching" all become "nonteaching" and pass.
        QString bare = typedRole.toLower();
        bare.remove(QLatin1Char('-'));
        bare.remove(QLatin1Char(' '));
        if (bare != QLatin1String("teacher") && bare != QLatin1String("nonteaching") && bare != QLatin1String("admin"))
            msg.add(QStringLiteral("Role"),
                QStringLiteral(" must be teacher, non-teaching, or admin — got ") + quoted(typedRole));
    }
    const QString email = row.text(key::email);
    if (!email.isEmpty() && !isValidEmail(email))
        msg.add(QStringLiteral("Email"), QLatin1Char(' ') + quoted(email) + QStringLiteral(" is not a valid email address"));
    const QString phone = row.text(key::phone);
    if (!phone.isEmpty() && !record_import::isValidPhone(phone))
        msg.add(QStringLiteral("Phone"), QLatin1Char(' ') + quoted(phone) + QStringLiteral(" must be digits only, e.g. ") +
                                         QString::fromLatin1(examplePhone));
    const QList<std::pair<QString, QString>> dates = {{key::dateOfBirth, QStringLiteral("Date of Birth")},
                                                      {key::employmentDate, QStringLiteral("Employment Date")}};
    // Both dates are optional and share the same year limits, from 1950 to the year of `today`.
    for (const auto &[k, label] : dates) {
        const QString value = row.text(k);
        if (!value.isEmpty() && !isDayMonthYear(value, today))
            msg.add(label, QLatin1Char(' ') + quoted(value) +
                           QStringLiteral(" is not a valid date — use DD/MM/YYYY, e.g. 15/06/1985"));
    }
    return row;
}

// Rows with errors are returned along with the good ones. The caller has to look at each row's
// errors before importing, since importRows expects rows without them.
QList<StaffImportRow> StaffImport::readRows(const spreadsheet::Table &table, const QDate &today)
{
    QList<StaffImportRow> out;
    record_import::eachRow(table, columns(), key::firstName, [&](int number, const record_import::CellOf &cell) {
        out.append(validateRow(number, cell, today));
    });
    return out;
}

// The employee ID comes from the argument and not from the row's own Staff ID text, so the caller
// decides between a typed and a generated one. Status and invite status are fixed for every
// imported profile, whatever the file holds. Dates stay the text that was typed; subjects and
// classes become lists.
cloud::ValueMap StaffImportRow::toMap(const QString &employeeId) const
{
    return {
        {f::firstName, text(key::firstName)},
        {f::lastName, text(key::lastName)},
        {f::otherNames, text(key::otherNames)},
        {f::employeeId, employeeId},
        {f::email, text(key::email)},
        {f::phone, text(key::phone)},
        {f::gender, text(key::gender)},
        {f::role, text(key::role)},
        {f::teachingSubjects, splitList(text(key::subjects))},
        {f::assignedClasses, splitList(text(key::classes))},
        {f::qualification, text(key::qualification)},
        {f::dateOfBirth, text(key::dateOfBirth)},
        {f::address, text(key::address)},
        {f::joinDate, text(key::employmentDate)},
        {f::status, records::value::staffActive},
        {f::inviteStatus, records::value::invitePending},
    };
}

QString StaffImport::idPrefix(const cloud::ValueMap &school, int year)
{
    // The lambda cuts all digits from the end of an automatic ID: "WABC2024000" becomes "WABC".
    // Testing for empty first keeps back() from being called on an empty string when the text is
    // digits only.
    return record_import::schoolPrefix(school, f::staffIdPrefix, QStringLiteral("W"), year, [](QString automatic) {
        // The running number takes the place of the year and the trailing zeros.
        while (!automatic.isEmpty() && automatic.back().isDigit())
            automatic.chop(1);
        return automatic;
    });
}

QString StaffImport::generatedId(const QString &prefix, qint64 number)
{
    return record_import::generatedId(prefix, number);
}

QList<cloud::ValueMap> StaffImport::records(const QList<StaffImportRow> &rows, const QString &prefix,
                                            qint64 firstNumber)
{
    return record_import::records(rows, key::staffId, prefix, firstNumber);
}

QFuture<int> StaffImport::importRows(PeopleService &people, const QString &schoolId, const QList<StaffImportRow> &rows,
                                     int year)
{
    // The callbacks hold `people` by reference, so the service has to outlive every call made to
    // them. The overload below arranges this for a service of its own.
    return record_import::importRows<StaffImport>(
        schoolId, rows, year, key::staffId, &people,
        [&people](const QString &school) { return people.schoolData(school); },
        [&people](const QString &school, int count) { return people.reserveStaffIds(school, count); },
        [&people](const QString &school, const QList<cloud::ValueMap> &records) {
            return people.bulkImportStaff(school, records);
        });
}

QFuture<int> StaffImport::importRows(const QString &schoolId, const QList<StaffImportRow> &rows, int year)
{
    // Nothing else owns this service, so it must stay alive while the import uses it and be
    // deleted afterwards. The watcher does this: its finished signal also comes when the import
    // fails or is cancelled. As a child of the service, the watcher is deleted with it.
    auto *people = new PeopleService(CloudApp::database(), CloudApp::identity(), CloudApp::serviceScope());
    const QFuture<int> imported = importRows(*people, schoolId, rows, year);
    auto *watcher = new QFutureWatcher<int>(people);
    // Connected before setFuture(), so that the signal of an already finished import is not
    // missed. deleteLater() puts the deletion off until control is back in the event loop, because
    // the sender of the signal is itself a child of the object being deleted.
    QObject::connect(watcher, &QFutureWatcher<int>::finished, people, &QObject::deleteLater);
    watcher->setFuture(imported);
    return imported;
}

}  // namespace lorvane
