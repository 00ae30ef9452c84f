#include "lib/services/staff_import.h"

#include "lib/services/cloud_app.h"
#include "lib/services/school_data_service.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

#include <QRegularExpression>

namespace lorvane {

namespace {

namespace f = records::field;

namespace key {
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

// Lower case, without "*" and without any "(...)" hint, trimmed.
QString normalisedHeader(QString text)
{
    text = text.toLower();
    text.remove(QLatin1Char('*'));
    static const QRegularExpression hint(QStringLiteral("\\([^)]*\\)"));
    text.remove(hint);
    return text.trimmed();
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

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
    const int day = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int year = m.captured(3).toInt();
    return day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1950 && year <= today.year();
}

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
    QStringList out;
    for (const Column &c : columns())
        out.append(c.header);
    return out;
}

QStringList StaffImport::templateExampleRow()
{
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
    static const QStringList forms = [] {
        QStringList out;
        for (const Column &c : columns())
            out.append(normalisedHeader(c.header));
        return out;
    }();
    QHash<QString, int> map;
    for (int i = 0; i < headers.size(); ++i) {
        const QString cell = normalisedHeader(headers.at(i));
        if (cell.isEmpty())
            continue;
        for (qsizetype t = 0; t < forms.size(); ++t) {
            if (cell.startsWith(forms.at(t))) {
                map.insert(columns().at(t).key, i);
                break;
            }
        }
    }
    return map;
}

bool StaffImport::isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9.\\-]+\\.[a-zA-Z]{2,}$"));
    return pattern.match(text).hasMatch();
}

StaffImportRow StaffImport::validateRow(int rowNumber, const std::function<QString(const QString &)> &cell,
                                        const QDate &today)
{
    StaffImportRow row;
    row.rowNumber = rowNumber;
    for (const Column &c : columns())
        row.texts.insert(c.key, cell(c.key).trimmed());
    const QString typedGender = row.text(key::gender);
    const QString typedRole = row.text(key::role);
    if (!typedGender.isEmpty())
        row.texts.insert(key::gender, typedGender.left(1).toUpper() + typedGender.mid(1).toLower());
    row.texts.insert(key::role, typedRole.toLower());

    const QString prefix = QStringLiteral("Row %1: ").arg(rowNumber);
    const auto add = [&](const QString &label, const QString &ending) {
        row.errors.append(prefix + quoted(label) + ending);
    };
    const QList<std::pair<QString, QString>> required = {
        {key::firstName, QStringLiteral("First Name")}, {key::lastName, QStringLiteral("Last Name")},
        {key::email, QStringLiteral("Email")},          {key::phone, QStringLiteral("Phone")},
        {key::gender, QStringLiteral("Gender")},        {key::role, QStringLiteral("Role")},
    };
    for (const auto &[k, label] : required)
        if (row.text(k).isEmpty())
            add(label, QStringLiteral(" is required"));

    const QString gender = typedGender.toLower();
    if (!gender.isEmpty() && gender != QLatin1String("male") && gender != QLatin1String("female"))
        add(QStringLiteral("Gender"), QStringLiteral(" must be Male or Female — got ") + quoted(typedGender));
    if (!typedRole.isEmpty()) {
        QString bare = typedRole.toLower();
        bare.remove(QLatin1Char('-'));
        bare.remove(QLatin1Char(' '));
        if (bare != QLatin1String("teacher") && bare != QLatin1String("nonteaching") && bare != QLatin1String("admin"))
            add(QStringLiteral("Role"),
                QStringLiteral(" must be teacher, non-teaching, or admin — got ") + quoted(typedRole));
    }
    const QString email = row.text(key::email);
    if (!email.isEmpty() && !isValidEmail(email))
        add(QStringLiteral("Email"), QLatin1Char(' ') + quoted(email) + QStringLiteral(" is not a valid email address"));
    const QString phone = row.text(key::phone);
    static const QRegularExpression phonePattern(QStringLiteral("^\\+?[0-9]{7,15}$"));
    if (!phone.isEmpty() && !phonePattern.match(QString(phone).remove(QLatin1Char(' '))).hasMatch())
        add(QStringLiteral("Phone"), QLatin1Char(' ') + quoted(phone) + QStringLiteral(" must be digits only, e.g. ") +
                                         QString::fromLatin1(examplePhone));
    const QList<std::pair<QString, QString>> dates = {{key::dateOfBirth, QStringLiteral("Date of Birth")},
                                                      {key::employmentDate, QStringLiteral("Employment Date")}};
    for (const auto &[k, label] : dates) {
        const QString value = row.text(k);
        if (!value.isEmpty() && !isDayMonthYear(value, today))
            add(label, QLatin1Char(' ') + quoted(value) +
                           QStringLiteral(" is not a valid date — use DD/MM/YYYY, e.g. 15/06/1985"));
    }
    return row;
}

QList<StaffImportRow> StaffImport::readRows(const spreadsheet::Table &table, const QDate &today)
{
    QList<StaffImportRow> out;
    if (table.rows.isEmpty())
        return out;
    const spreadsheet::Row &header = table.rows.first();
    QStringList headers;
    for (qsizetype i = 0; i < header.cells.size(); ++i)
        headers.append(header.text(i));
    const QHash<QString, int> detected = detectColumns(headers);

    for (qsizetype r = 1; r < table.rows.size(); ++r) {
        const spreadsheet::Row &row = table.rows.at(r);
        const auto byKey = [&](const QString &k) {
            const auto at = detected.constFind(k);
            return at == detected.cend() ? QString() : row.text(*at);
        };
        if (byKey(key::firstName).toLower().startsWith(QLatin1String("(example)")))
            continue;
        bool any = false;
        for (const int column : detected)
            any = any || !row.text(column).isEmpty();
        if (!any)
            continue;
        out.append(validateRow(row.number, byKey, today));
    }
    return out;
}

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
    const cloud::Value own = school.value(f::staffIdPrefix);
    const QString prefix = own.isString() ? own.toString().trimmed().toUpper() : QString();
    if (!prefix.isEmpty())
        return prefix;
    const cloud::Value name = school.value(f::name);
    QString automatic =
        SchoolDataService::buildImportId(QStringLiteral("W"), name.isString() ? name.toString() : QString(), year);
    // The running number takes the place of the year and the trailing zeros.
    while (!automatic.isEmpty() && automatic.back().isDigit())
        automatic.chop(1);
    return automatic;
}

QString StaffImport::generatedId(const QString &prefix, qint64 number)
{
    return prefix + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

QList<cloud::ValueMap> StaffImport::records(const QList<StaffImportRow> &rows, const QString &prefix,
                                            qint64 firstNumber)
{
    QList<cloud::ValueMap> out;
    out.reserve(rows.size());
    qint64 next = firstNumber;
    for (const StaffImportRow &row : rows) {
        QString id = row.text(key::staffId).trimmed();
        if (id.isEmpty())
            id = generatedId(prefix, next++);
        out.append(row.toMap(id));
    }
    return out;
}

QFuture<int> StaffImport::importRows(const QString &schoolId, const QList<StaffImportRow> &rows, int year)
{
    for (const StaffImportRow &row : rows)
        if (row.hasError())
            return failedFuture<int>(Error(errc::InvalidArgument, QStringLiteral("The file has errors; fix them first.")));
    if (rows.isEmpty())
        return QtFuture::makeReadyFuture(0);

    int missing = 0;
    for (const StaffImportRow &row : rows)
        if (row.text(key::staffId).isEmpty())
            ++missing;
    if (missing == 0)
        return SchoolDataService::bulkImportStaff(schoolId, records(rows, QString(), 0));

    QObject *ui = nullptr;
    try {
        ui = CloudApp::serviceScope();
    } catch (const Error &e) {
        return failedFuture<int>(e);
    }
    return SchoolDataService::getSchoolDoc(schoolId)
        .then(ui, [schoolId, rows, year, missing](const cloud::ValueMap &school) {
            const QString prefix = idPrefix(school, year);
            return SchoolDataService::reserveStaffIds(schoolId, missing)
                .then(CloudApp::serviceScope(), [schoolId, rows, prefix](qint64 first) {
                    return SchoolDataService::bulkImportStaff(schoolId, records(rows, prefix, first));
                })
                .unwrap();
        })
        .unwrap();
}

}  // namespace lorvane
