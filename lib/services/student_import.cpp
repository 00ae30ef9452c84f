/*
 * Turns a spreadsheet of students into records and hands them to the students service. The column
 * list drives it: it gives the template its headers, matches a sheet's headers and names the keys
 * under which each row keeps its texts. readRows sends each row through validateRow, which gathers
 * messages in the row instead of stopping at the first. sharedEmails then finds addresses used
 * under several names; confirmed ones must be in a row's confirmedSharedEmails before toMap builds
 * its record. importRows connects the rows to the service's calls for school data, ID reservation
 * and bulk writing.
 */
#include "lib/services/student_import.h"

#include "lib/services/cloud_app.h"
#include "lib/services/students_service.h"
#include "records/school_records.h"

#include <QFutureWatcher>
#include <QRegularExpression>

#include <algorithm>

namespace lorvane {

namespace f = records::field;

namespace {

using record_import::Messages;
using record_import::quoted;

// These words serve as key prefixes, as the stored parent type and as the values that the
// lower-cased primary parent answer is compared with, so they must stay in lower case.
const QString kFather = QStringLiteral("father");
const QString kMother = QStringLiteral("mother");
const QString kGuardian = QStringLiteral("guardian");

// Column keys.
namespace key {
// The keys tie a column to the code that reads its cell through row.text. They are separate from
// the visible headers, whose wording can change without touching the validation.
const QString firstName = QStringLiteral("firstName");
const QString lastName = QStringLiteral("lastName");
const QString otherNames = QStringLiteral("otherNames");
const QString gender = QStringLiteral("gender");
const QString dateOfBirth = QStringLiteral("dateOfBirth");
const QString className = QStringLiteral("className");
const QString admissionNo = QStringLiteral("admissionNo");
const QString house = QStringLiteral("house");
const QString primaryParent = QStringLiteral("primaryParent");
const QString childLives = QStringLiteral("childNotLivingWithParents");
// "father" + "Name" and so on.
QString of(const QString &who, const char *what)
{
    // For example, "father" and "DigitalAddress" give "fatherDigitalAddress". columns() and the
    // readers must use the same suffix, or the cell is not found.
    return who + QLatin1String(what);
}
}  // namespace key

}  // namespace

bool StudentImport::isValidBirthDate(const QString &text, const QDate &today)
{
    // toInt alone would also accept a sign or surrounding spaces, so each part must consist of the
    // digits 0 to 9.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QStringList parts = text.split(QLatin1Char('/'));
    // A trailing slash makes a fourth, empty part, so "12/03/2015/" is refused.
    if (parts.size() != 3)
        return false;
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!digits.match(parts.at(i)).hasMatch())
            return false;
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        // Digits alone can still be too long for an int.
        if (!ok)
            return false;
    }
    // The parts are in day, month, year order, while QDate takes the year first.
    const auto [day, month, year] = values;
    const QDate date(year, month, day);
    // QDate refuses days that do not exist, such as 31/02/2015. The lower bound also catches
    // two-digit years: "15" is read as the year 15. Single digits pass, as in 5/3/2015, and so
    // does today's date.
    return date.isValid() && year >= 1990 && date <= today;
}

namespace {

// Builds the stored map of one parent or guardian. Whether `deceased` holds a value decides the
// shape: father and mother pass their flag, the guardian passes nullopt.
cloud::ValueMap parentMap(const ImportRow &row, const QString &who, std::optional<bool> deceased)
{
    cloud::ValueMap map{
        {f::name, row.text(key::of(who, "Name"))},
        {f::phone, row.text(key::of(who, "Phone"))},
        {f::email, row.text(key::of(who, "Email"))},
        {f::occupation, row.text(key::of(who, "Occupation"))},
        {f::religion, row.text(key::of(who, "Religion"))},
        {f::residentialAddress, row.text(key::of(who, "Address"))},
        {f::digitalAddress, row.text(key::of(who, "DigitalAddress"))},
        {f::type, who},
    };
    // A parent gets the deceased flag, even when it is false; a guardian gets the relationship
    // instead.
    if (deceased)
        map.insert(f::isDeceased, *deceased);
    else
        map.insert(f::relationship, row.text(key::of(who, "Relationship")));
    // The lookup uses the trimmed, lower-case address, so confirmedSharedEmails must hold
    // addresses in that form. The email stored above keeps the row's own spelling.
    const QString email = row.text(key::of(who, "Email")).trimmed().toLower();
    // The mark is added only for a confirmed address; otherwise the field is absent rather than
    // false.
    if (!email.isEmpty() && row.confirmedSharedEmails.contains(email))
        map.insert(f::sharedEmailConfirmed, true);
    return map;
}

}  // namespace

QString ImportRow::primaryParentName() const
{
    if (primaryParent == kMother)
        return text(key::of(kMother, "Name"));
    if (primaryParent == kGuardian)
        return text(key::of(kGuardian, "Name"));
    // Any value other than mother or guardian means the father, which matches validateRow's
    // default for a blank answer.
    return text(key::of(kFather, "Name"));
}

cloud::ValueMap ImportRow::toMap(const QString &admissionNumber) const
{
    // The admission number is the caller's argument, not the row's cell, since a blank cell gets a
    // generated one. guardianIsPrimary() is asked again here, so the guardian is stored as primary
    // even if primaryParent holds another value. Both parents are written in every case.
    cloud::ValueMap map{
        {f::firstName, text(key::firstName)},
        {f::lastName, text(key::lastName)},
        {f::otherNames, text(key::otherNames)},
        {f::gender, text(key::gender)},
        {f::dateOfBirth, text(key::dateOfBirth)},
        {f::className, text(key::className)},
        {f::category, StudentImport::categoryOf(text(key::className))},
        {f::admissionNumber, admissionNumber},
        {f::house, text(key::house)},
        {f::parent1, parentMap(*this, kFather, fatherDeceased)},
        {f::parent2, parentMap(*this, kMother, motherDeceased)},
        {f::primaryParent, guardianIsPrimary() ? kGuardian : primaryParent},
        {f::childNotLivingWithParents, childNotLivingWithParents},
    };
    // A guardian is optional, so parent3 exists only when a name was given.
    if (!text(key::of(kGuardian, "Name")).isEmpty())
        map.insert(f::parent3, parentMap(*this, kGuardian, std::nullopt));
    return map;
}

const QList<StudentImport::Column> &StudentImport::columns()
{
    // Built once, on first use, and shared by reference. The order is that of the template's
    // columns, so templateExampleRow has to change along with it.
    static const QList<Column> list = [] {
        QList<Column> out{
            {QStringLiteral("First Name *"), key::firstName},
            {QStringLiteral("Last Name *"), key::lastName},
            {QStringLiteral("Other Names"), key::otherNames},
            {QStringLiteral("Gender * (Male/Female)"), key::gender},
            {QStringLiteral("Date of Birth * (DD/MM/YYYY)"), key::dateOfBirth},
            {QStringLiteral("Class * (e.g. JHS 1A, Primary 3)"), key::className},
            {QStringLiteral("Student ID (leave blank = auto-generate)"), key::admissionNo},
            {QStringLiteral("House"), key::house},
        };
        // Father and mother get the same eight columns, so one loop keeps their headers and keys
        // alike.
        for (const auto &[who, label] : {std::pair{kFather, QStringLiteral("Father")}, std::pair{kMother, QStringLiteral("Mother")}}) {
            out.append({label + QStringLiteral(" Name *"), key::of(who, "Name")});
            out.append({label + QStringLiteral(" Phone"), key::of(who, "Phone")});
            out.append({label + QStringLiteral(" Email"), key::of(who, "Email")});
            out.append({label + QStringLiteral(" Deceased * (Yes/No)"), key::of(who, "Deceased")});
            out.append({label + QStringLiteral(" Occupation"), key::of(who, "Occupation")});
            out.append({label + QStringLiteral(" Religion"), key::of(who, "Religion")});
            out.append({label + QStringLiteral(" Residential Address"), key::of(who, "Address")});
            out.append({label + QStringLiteral(" Digital Address (e.g. GA-123-4567)"), key::of(who, "DigitalAddress")});
        }
        // The guardian's columns are written out because they differ: the name is required only in
        // some cases, and a relationship replaces the deceased question.
        out.append({QStringLiteral("Guardian Name (required if both deceased or child not living with parents)"),
                    key::of(kGuardian, "Name")});
        out.append({QStringLiteral("Guardian Phone"), key::of(kGuardian, "Phone")});
        out.append({QStringLiteral("Guardian Email"), key::of(kGuardian, "Email")});
        out.append({QStringLiteral("Guardian Relationship (e.g. Uncle/Aunt/Grandparent)"), key::of(kGuardian, "Relationship")});
        out.append({QStringLiteral("Guardian Occupation"), key::of(kGuardian, "Occupation")});
        out.append({QStringLiteral("Guardian Religion"), key::of(kGuardian, "Religion")});
        out.append({QStringLiteral("Guardian Residential Address"), key::of(kGuardian, "Address")});
        out.append({QStringLiteral("Guardian Digital Address (e.g. GA-123-4567)"), key::of(kGuardian, "DigitalAddress")});
        out.append({QStringLiteral("Primary Parent * (Father/Mother/Guardian)"), key::primaryParent});
        // The question is put positively, while its key and the stored field are negative;
        // validateRow turns the answer round.
        out.append({QStringLiteral("Child Lives With Parents? * (Yes/No)"), key::childLives});
        return out;
    }();
    return list;
}

QStringList StudentImport::templateHeaders()
{
    return record_import::headersOf(columns());
}

QStringList StudentImport::templateExampleRow()
{
    const QString street = QStringLiteral("12 Independence Avenue, Accra");
    // One value for each of the 34 columns, by position: 8 for the student, 8 each for father,
    // mother and guardian, then the last 2. The blanks are the student ID, which may be generated,
    // and the guardian, who is not needed in this example.
    return {
        QStringLiteral("(Example) Akosua"), QStringLiteral("Mensah"), QStringLiteral("Adwoa"),
        QStringLiteral("Female"), QStringLiteral("12/03/2015"), QStringLiteral("JHS 1A"),
        QString(), QStringLiteral("Aggrey House"),
        QStringLiteral("Kwame Mensah"), QStringLiteral("0244123456"), QStringLiteral("kwame.mensah@example.com"),
        QStringLiteral("No"), QStringLiteral("Engineer"), QStringLiteral("Christian"), street,
        QStringLiteral("GA-123-4567"),
        QStringLiteral("Abena Mensah"), QStringLiteral("0201234567"), QStringLiteral("abena.mensah@example.com"),
        QStringLiteral("No"), QStringLiteral("Teacher"), QStringLiteral("Christian"), street,
        QStringLiteral("GA-123-4567"),
        QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
        QStringLiteral("Father"), QStringLiteral("Yes"),
    };
}

QHash<QString, int> StudentImport::detectColumns(const QStringList &headers)
{
    return record_import::detectColumns(columns(), headers);
}

ImportRow StudentImport::validateRow(int rowNumber, const std::function<QString(const QString &)> &cell,
                                     const QDate &today)
{
    ImportRow row;
    // This comes first because all the checks below read the cell texts from the row.
    record_import::takeTexts(row, rowNumber, columns(), cell);
    // The typed gender is kept in a local before the row gets the capitalised form, so that a
    // later message quotes what the user entered.
    const QString gender = row.text(key::gender);
    row.texts.insert(key::gender, record_import::capitalised(gender));

    // Messages collect in row.errors and no check returns early, so the user sees all of a row's
    // problems in one pass.
    Messages msg(rowNumber, row.errors);
    const QString required = QStringLiteral(" is required");
    const std::pair<QString, const char *> basics[] = {
        {key::firstName, "First Name"}, {key::lastName, "Last Name"}, {key::gender, "Gender"},
        {key::dateOfBirth, "Date of Birth"}, {key::className, "Class"},
    };
    // Blank cells are reported here; the format checks further down skip them, so one blank cell
    // does not give two messages.
    for (const auto &[k, label] : basics)
        if (row.text(k).isEmpty())
            msg.add(QLatin1String(label), required);
    const QString fatherName = row.text(key::of(kFather, "Name"));
    const QString motherName = row.text(key::of(kMother, "Name"));
    const QString guardianName = row.text(key::of(kGuardian, "Name"));
    if (fatherName.isEmpty())
        msg.add(QStringLiteral("Father Name"), required);
    if (motherName.isEmpty())
        msg.add(QStringLiteral("Mother Name"), required);

    const QString mustBeYesNo = QStringLiteral(" must be Yes or No — got ");
    const QString enterYesNo = QStringLiteral(" is required — enter Yes or No");
    // Yes gives true, No false; anything else false after its message.
    const auto yesNo = [&](const QString &k, const QString &label, bool requiredHere) {
        const QString answer = row.text(k);
        const QString lower = answer.toLower();
        // A blank answer is an error only where one is required. Either way the result has no
        // value, and each call below picks its own default.
        if (answer.isEmpty()) {
            if (requiredHere)
                msg.add(label, enterYesNo);
            return std::optional<bool>();
        }
        // Case does not matter, but only the full words count: "y" is refused and quoted back as
        // typed.
        if (lower != QLatin1String("yes") && lower != QLatin1String("no")) {
            msg.add(label, mustBeYesNo + quoted(answer));
            return std::optional<bool>();
        }
        return std::optional<bool>(lower == QLatin1String("yes"));
    };
    // The answer is required only once the father is named; a missing name has already been
    // reported. Without a usable answer he counts as living, so that no guardian is demanded
    // because of it.
    row.fatherDeceased =
        yesNo(key::of(kFather, "Deceased"), QStringLiteral("Father Deceased (Yes/No)"), !fatherName.isEmpty())
            .value_or(false);
    row.motherDeceased =
        yesNo(key::of(kMother, "Deceased"), QStringLiteral("Mother Deceased (Yes/No)"), !motherName.isEmpty())
            .value_or(false);
    // The answer is inverted: "No" gives false and sets the flag to true. A blank or unreadable
    // answer defaults to living with the parents, so it adds its own message but not a second one
    // about the guardian.
    row.childNotLivingWithParents =
        !yesNo(key::childLives, QStringLiteral("Child Lives With Parents? (Yes/No)"), true).value_or(true);

    // Must come after the three flags are set, since they decide whether a guardian is needed:
    // both parents deceased, or a child who does not live with them.
    const bool guardianNeeded = row.guardianIsPrimary();
    if (guardianNeeded && guardianName.isEmpty()) {
        // When both reasons apply, the message gives the deaths.
        const bool bothDeceased = row.fatherDeceased && row.motherDeceased;
        msg.add(QStringLiteral("Guardian Name"),
                QStringLiteral(" is required — ") + (bothDeceased ? QStringLiteral("both Father and Mother are deceased")
                                                                 : QStringLiteral("child does not live with parents")));
    }

    const QString primaryAnswer = row.text(key::primaryParent);
    const QString primary = primaryAnswer.toLower();
    const QString primaryLabel = QStringLiteral("Primary Parent");
    // A blank answer is reported even when the guardian will be primary anyway.
    if (primaryAnswer.isEmpty()) {
        msg.add(primaryLabel, QStringLiteral(" is required — enter Father, Mother, or Guardian"));
    } else if (primary != kFather && primary != kMother && primary != kGuardian) {
        msg.add(primaryLabel, QStringLiteral(" must be Father, Mother, or Guardian — got ") + quoted(primaryAnswer));
    } else if (!guardianNeeded) {
        // These conflicts matter only while the sheet's answer counts. When a guardian is needed,
        // the answer is replaced below, so "Father" for a deceased father gets no message then.
        if (primary == kFather && row.fatherDeceased)
            msg.add(primaryLabel, QStringLiteral(" cannot be Father — Father is marked as deceased"));
        else if (primary == kMother && row.motherDeceased)
            msg.add(primaryLabel, QStringLiteral(" cannot be Mother — Mother is marked as deceased"));
        else if (primary == kGuardian && guardianName.isEmpty())
            msg.add(primaryLabel, QStringLiteral(" is set to Guardian but Guardian Name is blank"));
    }
    // A needed guardian overrides the answer: "Father" for a child living elsewhere becomes
    // guardian. A blank becomes father, and an unknown word stays in lower case; in both cases the
    // row already carries an error.
    row.primaryParent = guardianNeeded ? kGuardian : (primary.isEmpty() ? kFather : primary);

    const QString genderLower = gender.toLower();
    if (!gender.isEmpty() && genderLower != QLatin1String("male") && genderLower != QLatin1String("female"))
        msg.add(QStringLiteral("Gender"), QStringLiteral(" must be Male or Female — got ") + quoted(gender));

    const QString dob = row.text(key::dateOfBirth);
    if (!dob.isEmpty() && !isValidBirthDate(dob, today))
        msg.add(QStringLiteral("Date of Birth"),
                QLatin1Char(' ') + quoted(dob) + QStringLiteral(" must use DD/MM/YYYY, e.g. 15/08/2015"));

    // Contact details are optional for all three people, so only filled cells are checked. The
    // separate loops put all email messages before the phone messages.
    const std::pair<QString, QString> people[] = {
        {kFather, QStringLiteral("Father")}, {kMother, QStringLiteral("Mother")}, {kGuardian, QStringLiteral("Guardian")}};
    for (const auto &[who, label] : people) {
        const QString text = row.text(key::of(who, "Email"));
        if (!text.isEmpty() && !record_import::isValidEmail(text))
            msg.add(label + QStringLiteral(" Email"), QLatin1Char(' ') + quoted(text) + QStringLiteral(" is not a valid email address"));
    }
    for (const auto &[who, label] : people) {
        const QString text = row.text(key::of(who, "Phone"));
        if (!text.isEmpty() && !record_import::isValidPhone(text))
            msg.add(label + QStringLiteral(" Phone"),
                    QLatin1Char(' ') + quoted(text) + QStringLiteral(" must be digits only, e.g. 0200000000"));
    }
    return row;
}

QList<ImportRow> StudentImport::readRows(const spreadsheet::Table &table, const QDate &today)
{
    QList<ImportRow> out;
    // Rows with errors are returned as well, so the caller has to look at hasError() before
    // importing.
    record_import::eachRow(table, columns(), key::firstName, [&](int number, const record_import::CellOf &cell) {
        out.append(validateRow(number, cell, today));
    });
    return out;
}

QList<StudentImport::SharedEmail> StudentImport::sharedEmails(const QList<ImportRow> &rows)
{
    // `found` keeps the order in which addresses first appear, and byAddress maps each address to
    // its index in that list.
    QList<SharedEmail> found;
    QHash<QString, qsizetype> byAddress;
    for (const ImportRow &row : rows) {
        // A row with errors takes no part, so correcting it can bring up a new shared address; run
        // this again after changes.
        if (row.hasError())
            continue;
        for (const QString &who : {kFather, kMother, kGuardian}) {
            const QString email = row.text(key::of(who, "Email")).trimmed();
            const QString name = row.text(key::of(who, "Name")).trimmed();
            // Without a name there is nothing to compare, so a nameless email cannot make an
            // address shared.
            if (email.isEmpty() || name.isEmpty())
                continue;
            // Addresses are matched without regard to case, while the entry shows the spelling met
            // first.
            const QString address = email.toLower();
            auto at = byAddress.constFind(address);
            if (at == byAddress.cend()) {
                // The size is read before the append, so it is the index of the entry about to be
                // added.
                at = byAddress.insert(address, found.size());
                found.append({email, {}, {}});
            }
            // Taken only after the append, which may move the list's elements and would leave an
            // earlier reference dangling.
            SharedEmail &entry = found[*at];
            // One parent often appears in the rows of several children. A name that counts as the
            // same is not added again, so siblings alone do not make an address shared.
            const bool known = std::any_of(entry.names.cbegin(), entry.names.cend(),
                                           [&](const QString &n) { return records::sameTypedName(n, name); });
            if (!known)
                entry.names.append(name);
            // Father and mother of one row may use the same address; the row is then listed once.
            if (!entry.rowNumbers.contains(row.rowNumber))
                entry.rowNumbers.append(row.rowNumber);
        }
    }
    QList<SharedEmail> shared;
    // Two different names make an address shared. If a father uses it in rows 2 and 3 and the
    // mother in row 3, the entry has two names and the rows 2 and 3.
    for (const SharedEmail &entry : std::as_const(found))
        if (entry.names.size() > 1)
            shared.append(entry);
    return shared;
}

QString StudentImport::categoryOf(const QString &className)
{
    // Trimming and lower-casing make " JHS 1A " match "jhs".
    const QString c = className.trimmed().toLower();
    // "nursery" has to be the whole name, while "kg" is matched as a beginning, so "KG 2" is
    // pre-school too.
    if (c == QLatin1String("nursery") || c.startsWith(QLatin1String("kg")))
        return QStringLiteral("pre_school");
    if (c.startsWith(QLatin1String("jhs")))
        return QStringLiteral("jhs");
    // The default for whatever matched nothing above, "Primary 3" as well as an empty class name.
    return QStringLiteral("primary");
}

QString StudentImport::idPrefix(const cloud::ValueMap &school, int year)
{
    // The lambda reshapes only the automatic prefix it is handed. chop removes the last four
    // characters whatever they are, and leaves an empty string when there are fewer.
    return record_import::schoolPrefix(school, f::studentIdPrefix, QStringLiteral("S"), year, [](QString automatic) {
        // The running number takes the place of the trailing zeros.
        automatic.chop(4);
        return automatic;
    });
}

QString StudentImport::generatedId(const QString &prefix, qint64 number)
{
    return record_import::generatedId(prefix, number);
}

QList<cloud::ValueMap> StudentImport::records(const QList<ImportRow> &rows, const QString &prefix,
                                              qint64 firstNumber)
{
    return record_import::records(rows, key::admissionNo, prefix, firstNumber);
}

QFuture<int> StudentImport::importRows(StudentsService &students, const QString &schoolId,
                                       const QList<ImportRow> &rows, int year)
{
    // The shared import gets the service's operations as callbacks. They hold `students` by
    // reference, so the service must live until the returned future has finished.
    return record_import::importRows<StudentImport>(
        schoolId, rows, year, key::admissionNo, &students,
        [&students](const QString &school) { return students.schoolData(school); },
        [&students](const QString &school, int count) { return students.reserveStudentIds(school, count); },
        [&students](const QString &school, const QList<cloud::ValueMap> &records) {
            return students.bulkImportStudents(school, records);
        });
}

QFuture<int> StudentImport::importRows(const QString &schoolId, const QList<ImportRow> &rows, int year)
{
    // The import goes on after this function returns, so a local service would be destroyed too
    // early. It is created on the heap and removed when the import ends.
    auto *students = new StudentsService(CloudApp::database(), CloudApp::serviceScope());
    const QFuture<int> imported = importRows(*students, schoolId, rows, year);
    // As a child of the service, the watcher is deleted together with it.
    auto *watcher = new QFutureWatcher<int>(students);
    // Connected before setFuture, so the signal is not missed even if the import has already
    // finished. It also fires for a failed or cancelled future, so the service is released then
    // too. deleteLater waits for the event loop, because the sender is the service's own child.
    QObject::connect(watcher, &QFutureWatcher<int>::finished, students, &QObject::deleteLater);
    watcher->setFuture(imported);
    return imported;
}

}  // namespace lorvane
