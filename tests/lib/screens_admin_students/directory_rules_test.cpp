// The directory's rules without widgets: filters, sort, counters and row texts.
#include "lib/screens/admin/students/student_directory.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace lorvane::test {
namespace {

namespace sd = student_directory;

// Feeds small hand-made student records to the functions of student_directory and compares the
// answers with fixed expectations. student() turns a field map into an entry, and school() gives
// the list of four from which most tests start. filterAndSort() returns positions in the list it
// was given, not entries, and countersOf() and refilterChanged() work on such positions, so a
// result has meaning only beside its own list. The current day is passed in as an argument, which
// keeps ages and expected results the same whenever the tests run.
sd::Entry student(const QString &id, cloud::ValueMap fields) { return sd::makeEntry(FirestoreDoc(id, std::move(fields))); }

// Two calls for the same day give equal moments, which the ties on admission date in the
// re-placing test depend on.
QDateTime at(int year, int month, int day) { return QDateTime(QDate(year, month, day), QTime(10, 0)); }

// Ids of the students that pass, in order.
QStringList idsOf(const QList<sd::Entry> &entries, const sd::Filters &filters, QDate today = QDate(2026, 6, 15))
{
    // Positions are turned into ids so that the expected lists can be read. The default day
    // decides the ages: on 15 June 2026, student a is 9 and b is 14.
    QStringList ids;
    for (const qsizetype i : sd::filterAndSort(entries, filters, today))
        ids << entries.at(i).doc.id();
    return ids;
}

// The order a, b, c, d is the list order that settles ties. The gaps matter as well: b has both
// admission moments, a and d only createdAt, c neither, and c has no birth date. Changing a field
// here means going through the expected lists of several tests.
QList<sd::Entry> school()
{
    return {
        student("a", {{"firstName", "Ama"}, {"lastName", "Mensah"}, {"gender", "female"}, {"category", "primary"},
                      {"className", "Primary 3"}, {"admissionNumber", "SABC0003"}, {"dateOfBirth", "2016-06-16"},
                      {"createdAt", at(2024, 9, 2)}}),
        // The import's forms: capitalised gender, day/month/year birth date, stream class.
        student("b", {{"firstName", "Kofi"}, {"lastName", "Boateng"}, {"gender", "Male"}, {"category", "jhs"},
                      {"className", "JHS 1A"}, {"admissionNumber", "sabc0001"}, {"dateOfBirth", "15/06/2012"},
                      {"admissionDate", at(2023, 1, 9)}, {"createdAt", at(2025, 1, 1)}}),
        student("c", {{"firstName", "Yaw"}, {"lastName", "Owusu"}, {"gender", "male"}, {"category", "pre_school"},
                      {"className", "KG 1"}, {"admissionNumber", "SABC0002"}, {"active", false}}),
        // `active` stored as text is not a stored false: the student is active.
        student("d", {{"firstName", "Efua"}, {"lastName", "Asante"}, {"gender", "FEMALE"}, {"category", "Primary"},
                      {"className", "Primary 3"}, {"active", "false"}, {"dateOfBirth", "not a date"},
                      {"createdAt", at(2024, 3, 1)}}),
    };
}

TEST(StudentDirectoryRules, FiltersKeepOnlyWhatEveryTestPasses)
{
    const QList<sd::Entry> entries = school();
    // Starts from default filters and changes only what the case names, so each case shows the
    // effect of its own setting.
    const auto with = [](auto change) {
        sd::Filters f;
        change(f);
        return f;
    };
    // The default order goes by first name, although rows print the surname first: Ama, Efua,
    // Kofi, Yaw gives a, d, b, c, where surnames would give d, b, a, c. No name here contains the
    // letter "d", so that search is empty only because ids are ignored.
    const struct {
        const char *name;
        sd::Filters filters;
        // Missing data is treated differently by filter: an unknown age passes both age limits,
        // while a student without an admission moment, such as c, drops out once a year is chosen.
        // For b, 2023 from admissionDate wins over 2025 from createdAt.
        QStringList ids;
    } cases[] = {
        {"nothing chosen", {}, {"a", "d", "b", "c"}},
        {"search by name, any case", with([](sd::Filters &f) { f.search = "  MENSAH "; }), {"a"}},
        {"search across first and last name", with([](sd::Filters &f) { f.search = "kofi boa"; }), {"b"}},
        {"search surname first, as a register writes it", with([](sd::Filters &f) { f.search = "boateng ko"; }), {"b"}},
        {"search by admission number", with([](sd::Filters &f) { f.search = "SABC000"; }), {"a", "b", "c"}},
        {"the document id is not searched", with([](sd::Filters &f) { f.search = "d"; }), {}},
        {"category is exact", with([](sd::Filters &f) { f.category = "primary"; }), {"a"}},
        {"class is exact", with([](sd::Filters &f) { f.className = "JHS 1"; }), {}},
        {"gender ignores case", with([](sd::Filters &f) { f.gender = "female"; }), {"a", "d"}},
        {"gender male", with([](sd::Filters &f) { f.gender = "male"; }), {"b", "c"}},
        // Ama turns 10 tomorrow; Kofi turned 14 today ("15/06/2012"); Yaw has no
        // date and Efua's does not read, so both pass.
        {"minimum age", with([](sd::Filters &f) { f.minAge = 10; }), {"d", "b", "c"}},
        {"maximum age", with([](sd::Filters &f) { f.maxAge = 13; }), {"a", "d", "c"}},
        {"age bracket", with([](sd::Filters &f) { f.minAge = 14; f.maxAge = 14; }), {"d", "b", "c"}},
        {"year admitted prefers admissionDate", with([](sd::Filters &f) { f.yearAdmitted = "2023"; }), {"b"}},
        {"year admitted from createdAt", with([](sd::Filters &f) { f.yearAdmitted = "2024"; }), {"a", "d"}},
        {"active only", with([](sd::Filters &f) { f.status = sd::status::active; }), {"a", "d", "b"}},
        {"inactive only", with([](sd::Filters &f) { f.status = sd::status::inactive; }), {"c"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(idsOf(entries, c.filters), c.ids) << c.name;
}

TEST(StudentDirectoryRules, SortsByNameIdOrAdmissionEitherWay)
{
    QList<sd::Entry> entries = school();
    // Differs from student a's name only in case, so the two tie by name. Being last in the list,
    // e must come after a in both directions.
    entries.append(student("e", {{"firstName", "ama"}, {"lastName", "Mensah"}, {"admissionNumber", "SABC0010"},
                                 {"createdAt", QDateTime(QDate(1999, 12, 31), QTime(23, 0))}}));
    // Descending order is not the ascending list turned round: c, b, d come first, but the tied
    // pair stays a, e. By admission number, d has none and leads, and "sabc0001" comes after
    // "SABC0010".
    const struct {
        QString key;
        bool ascending;
        QStringList ids;
    } cases[] = {
        // Equal names keep the order of the live list.
        {sd::sort::name, true, {"a", "e", "d", "b", "c"}},
        {sd::sort::name, false, {"c", "b", "d", "a", "e"}},
        // Code units: upper case before lower case, empty first.
        {sd::sort::admissionNumber, true, {"d", "c", "a", "e", "b"}},
        // No admission moment counts as 1 January 2000: after the last day of 1999.
        {sd::sort::admissionDate, true, {"e", "c", "b", "d", "a"}},
        {sd::sort::admissionDate, false, {"a", "d", "b", "c", "e"}},
    };
    for (const auto &c : cases) {
        sd::Filters f;
        f.sortKey = c.key;
        f.ascending = c.ascending;
        EXPECT_EQ(idsOf(entries, f), c.ids) << c.key.toStdString() << (c.ascending ? " up" : " down");
    }
}

// Placing only the changed students again must give exactly what a full pass
// gives, whatever the sort, direction and filters: a student that moves, one
// that stops matching, one that starts, and ties kept in list order; the
// counters kept from the changes alone agree with a full count.
TEST(StudentDirectoryRules, PlacingChangedStudentsAgainMatchesAFullPass)
{
    // The added student e ties with a on name, admission number and admission moment, so every
    // sort key has a tie to settle by list order.
    QList<sd::Entry> before = school();
    before.append(student("e", {{"firstName", "Ama"}, {"lastName", "Mensah"}, {"category", "jhs"},
                                {"admissionNumber", "SABC0003"}, {"createdAt", at(2024, 9, 2)}}));
    QList<sd::Entry> after = before;
    // "a" moves to the end of the names and loses its admission moment;
    // "c" starts matching "a" searches; "d" stops being primary.
    after[0] = student("a", {{"firstName", "Zara"}, {"lastName", "Mensah"}, {"category", "primary"},
                             {"admissionNumber", "SABC0009"}});
    after[2] = student("c", {{"firstName", "Yaw"}, {"lastName", "Ama"}, {"category", "primary"},
                             {"admissionNumber", "SABC0000"}, {"active", false}, {"createdAt", at(2022, 1, 1)}});
    // d now shares its admission number and moment with the unchanged e, so a changed student must
    // be placed before an equal one that stayed, as 3 comes before 4.
    after[3] = student("d", {{"firstName", "Efua"}, {"lastName", "Asante"}, {"category", "jhs"},
                             {"admissionNumber", "SABC0003"}, {"createdAt", at(2024, 9, 2)}});
    // Must name every position that differs between the two lists. Length and order are the same
    // in both, so the old positions still point to the same students.
    const QList<qsizetype> changed{0, 2, 3};
    const QDate today(2026, 6, 15);

    struct Case {
        QString sortKey;
        bool ascending;
        QString search;
        std::optional<QString> category;
        QString status;
    };
    // Searching "ama" by name takes the result from positions 0, 4 to 4, 2: a is now Zara and
    // leaves, c is now Yaw Ama and enters. The last case, inactive jhs students, matches nobody
    // before or after, so an empty result is covered too.
    const Case cases[] = {
        {sd::sort::name, true, "", std::nullopt, sd::status::all},
        {sd::sort::name, false, "", std::nullopt, sd::status::all},
        {sd::sort::name, true, "ama", std::nullopt, sd::status::all},
        {sd::sort::admissionNumber, true, "", std::nullopt, sd::status::all},
        {sd::sort::admissionNumber, false, "", std::nullopt, sd::status::active},
        {sd::sort::admissionDate, true, "", std::nullopt, sd::status::all},
        {sd::sort::admissionDate, false, "", QString("primary"), sd::status::all},
        {sd::sort::name, true, "", QString("jhs"), sd::status::inactive},
    };
    for (const Case &c : cases) {
        sd::Filters filters;
        filters.sortKey = c.sortKey;
        filters.ascending = c.ascending;
        filters.search = c.search;
        filters.category = c.category;
        filters.status = c.status;
        SCOPED_TRACE(QStringLiteral("%1 %2 '%3' %4 %5")
                         .arg(c.sortKey, c.ascending ? "up" : "down", c.search, c.category.value_or("-"), c.status)
                         .toStdString());
        // Takes the new entries together with the positions found for the old ones; only the
        // changed positions should need to be tested and placed again.
        const QList<qsizetype> incremental =
            sd::refilterChanged(after, sd::filterAndSort(before, filters, today), changed, filters, today);
        // Positions are compared in order, so a tie settled the wrong way fails even when the same
        // students are present.
        EXPECT_EQ(incremental, sd::filterAndSort(after, filters, today));
        // The counters follow the same changes without a pass over everyone.
        const QList<sd::Entry> replaced{before.at(0), before.at(2), before.at(3)};
        // The old entries must be in the same order as the changed positions: 0, 2 and 3. They are
        // needed to take a student out of the counters it was in before the new version is added.
        const sd::Counters recounted = sd::recount(sd::countersOf(before, sd::filterAndSort(before, filters, today)),
                                                   replaced, after, changed, filters, today);
        const sd::Counters counted = sd::countersOf(after, sd::filterAndSort(after, filters, today));
        EXPECT_TRUE(recounted == counted) << recounted.total << "/" << counted.total << " pre " << recounted.preSchool
                                          << "/" << counted.preSchool << " primary " << recounted.primary << "/"
                                          << counted.primary << " jhs " << recounted.jhs << "/" << counted.jhs
                                          << " active " << recounted.active << "/" << counted.active;
    }
}

TEST(StudentDirectoryRules, CountersAndSharesOfTheFilteredList)
{
    const QList<sd::Entry> entries = school();
    // Default filters let everyone pass, so these are the counts of the whole list.
    const sd::Counters all = sd::countersOf(entries, sd::filterAndSort(entries, {}, QDate(2026, 6, 15)));
    // The three levels need not add up to the total: here they give 3 of 4, because d's category
    // differs in case.
    EXPECT_EQ(all.total, 4);
    EXPECT_EQ(all.preSchool, 1);
    EXPECT_EQ(all.primary, 1);  // "Primary" is none of the three keys
    EXPECT_EQ(all.jhs, 1);
    // Only c, with a stored false, is inactive; a and b have no such field and count as active.
    EXPECT_EQ(all.active, 3);

    // Shares are rounded to whole percents with halves going up: 1 of 8 is 12.5 and gives 13%, 1
    // of 200 is 0.5 and gives 1%. A total of zero gives 0% instead of a division by zero.
    const struct {
        int count, total;
        const char *text;
    } shares[] = {{1, 4, "25%"}, {1, 3, "33%"}, {2, 3, "67%"}, {1, 8, "13%"}, {1, 200, "1%"}, {0, 0, "0%"}, {3, 3, "100%"}};
    for (const auto &s : shares)
        EXPECT_EQ(sd::shareText(s.count, s.total), QString::fromLatin1(s.text)) << s.count << "/" << s.total;
}

TEST(StudentDirectoryRules, BirthDatesInBothStoredForms)
{
    // With slashes the day comes first, so "01/02/2014" is 1 February. A time part and outer
    // blanks are dropped, while 31 February and mixed forms such as "2014/02/01" give no date.
    const struct {
        const char *text;
        QDate date;
    } cases[] = {
        {"2014-02-01", QDate(2014, 2, 1)},  {"01/02/2014", QDate(2014, 2, 1)}, {"1/2/2014", QDate(2014, 2, 1)},
        {"2014-02-01T08:30:00", QDate(2014, 2, 1)}, {" 2014-02-01 ", QDate(2014, 2, 1)},
        {"31/02/2014", QDate()}, {"2014/02/01", QDate()}, {"01-02-2014", QDate()}, {"", QDate()}, {"soon", QDate()},
    };
    for (const auto &c : cases) {
        const auto parsed = sd::parseBirthDate(QString::fromLatin1(c.text));
        // A missing result becomes a null QDate, which equals the QDate() in the rows that expect
        // no date.
        EXPECT_EQ(parsed.value_or(QDate()), c.date) << c.text;
    }
    // The birthday itself counts: the age is still 11 on the day before and 12 on the day.
    EXPECT_EQ(sd::ageOn(QDate(2014, 2, 1), QDate(2026, 1, 31)), 11);
    EXPECT_EQ(sd::ageOn(QDate(2014, 2, 1), QDate(2026, 2, 1)), 12);
    // For someone born on 29 February, 28 February of a common year is still before the birthday,
    // so the age is 13 and not 14.
    EXPECT_EQ(sd::ageOn(QDate(2012, 2, 29), QDate(2026, 2, 28)), 13);
}

TEST(StudentDirectoryRules, YearChoicesAndRowTexts)
{
    const QList<sd::Entry> entries = school();
    // Newest first and without repeats: a and d share 2024, b gives 2023 from its admissionDate,
    // and c, with no moment, adds no year.
    EXPECT_EQ(sd::yearChoices(entries), (QStringList{"2024", "2023"}));

    // An empty surname and a missing first name are treated alike: both lead to the dash. The
    // eight-character id is cut to its first six, while a shorter one such as "ab" is shown whole.
    const sd::Entry noNames = student("XbuUQGz9", {{"lastName", ""}});
    EXPECT_EQ(sd::idText(noNames), QStringLiteral("ID:XbuUQG"));
    EXPECT_EQ(sd::idText(student("ab", {})), QStringLiteral("ID:ab"));
    EXPECT_EQ(sd::nameText(noNames), QStringLiteral("\u2014"));
    EXPECT_EQ(sd::classText(noNames), QStringLiteral("\u2014"));
    EXPECT_EQ(sd::admittedText(noNames), QStringLiteral("\u2014"));
    EXPECT_EQ(sd::admittedText(entries.at(1)), QStringLiteral("2023-01-09"));
    EXPECT_EQ(sd::nameText(entries.at(0)), QStringLiteral("MENSAH, Ama"));
    // Only the first letter is raised: "male" becomes "Male", but "FEMALE" stays as stored.
    EXPECT_EQ(sd::genderText(entries.at(2)), QStringLiteral("Male"));
    EXPECT_EQ(sd::genderText(entries.at(3)), QStringLiteral("FEMALE"));

    const struct {
        const char *first, *last, *initials;
    } names[] = {{"Ama", "Mensah", "AM"}, {"", "", "??"}, {"Dr. Kofi", "Boateng", "KB"}, {"Rev", "Owusu", "RO"},
                 {"efua", "", "E"}};
    for (const auto &n : names)
        EXPECT_EQ(sd::initials(QString::fromUtf8(n.first), QString::fromUtf8(n.last)), QString::fromUtf8(n.initials))
            << n.first << " " << n.last;
}

TEST(StudentDirectoryRules, ClassChoicesFollowTheLevel)
{
    // These are the base classes of a level; a stream class such as "JHS 1A", which a student in
    // school() has, is not among the choices.
    EXPECT_EQ(sd::classesFor(QStringLiteral("pre_school")), (QStringList{"Nursery", "KG 1", "KG 2"}));
    EXPECT_EQ(sd::classesFor(QStringLiteral("jhs")), (QStringList{"JHS 1", "JHS 2", "JHS 3"}));
    // No level chosen gives the classes of all levels joined from youngest to oldest, so Primary 1
    // comes at position 3, right after the three pre-school classes.
    const QStringList all = sd::classesFor(std::nullopt);
    // Fatal on purpose, since reading position 3 below requires a list that is long enough.
    ASSERT_EQ(all.size(), 12);
    EXPECT_EQ(all.first(), QStringLiteral("Nursery"));
    EXPECT_EQ(all.at(3), QStringLiteral("Primary 1"));
    EXPECT_EQ(all.last(), QStringLiteral("JHS 3"));
}

}  // namespace
}  // namespace lorvane::test
