// The administrator's dashboard: its rules for texts and figures, a seeded
// school's figures, table and charts, its quick actions, and its layouts.
#include "admin_fixture.h"

#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/admin/staff/admin_staff_screen.h"

#include <QTabBar>
#include "lib/screens/admin/comms/admin_incoming_transfers_screen.h"
#include "lib/screens/admin/dashboard_body.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/finance_service.h"
#include "lib/widgets/charts/bar_chart_view.h"
#include "lib/widgets/charts/donut_chart_view.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/charts/enrollment_bar_chart.h"
#include "lib/widgets/charts/term_revenue_line_chart.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/responsive_action_grid.h"
#include "lib/widgets/responsive_kpi_grid.h"
#include "lib/widgets/shell/avatar_menu.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "readable_text.h"

namespace lorvane::test {
namespace {

// Stands in a figure card when there is no amount to show, such as nothing billed or nothing
// collected. It is not the same as a zero: the counts of students and grades do show "0".
const QString kDash = QStringLiteral("\u2014");
// Stands in the two count cards until their lists have arrived.
const QString kEllipsis = QStringLiteral("\u2026");

// Each change of greeting is tested from both sides: 11:59:59 is still morning and 12:00 is
// afternoon, 16:59:59 is still afternoon and 17:00 is evening.
TEST(DashboardTexts, GreetingByTheHour)
{
    const std::pair<QTime, const char *> cases[] = {
        {QTime(0, 0), "Good morning"},       {QTime(11, 59, 59), "Good morning"}, {QTime(12, 0), "Good afternoon"},
        {QTime(16, 59, 59), "Good afternoon"}, {QTime(17, 0), "Good evening"},  {QTime(23, 59), "Good evening"},
    };
    for (const auto &[time, text] : cases)
        EXPECT_EQ(AdminDashboardScreen::greeting(time), QString::fromLatin1(text)) << time.toString().toStdString();
}

// The suffix cannot be taken from the last digit alone. The 11th, 12th and 13th take "th", while
// the 21st, 22nd, 23rd and 31st follow their last digit.
TEST(DashboardTexts, DatesWithTheirOrdinals)
{
    const std::pair<QDate, const char *> cases[] = {
        {QDate(2026, 12, 13), "Sunday, 13th December 2026"}, {QDate(2026, 1, 1), "Thursday, 1st January 2026"},
        {QDate(2026, 1, 2), "Friday, 2nd January 2026"},     {QDate(2026, 1, 3), "Saturday, 3rd January 2026"},
        {QDate(2026, 1, 4), "Sunday, 4th January 2026"},     {QDate(2026, 1, 11), "Sunday, 11th January 2026"},
        {QDate(2026, 1, 12), "Monday, 12th January 2026"},   {QDate(2026, 1, 21), "Wednesday, 21st January 2026"},
        {QDate(2026, 1, 22), "Thursday, 22nd January 2026"}, {QDate(2026, 1, 23), "Friday, 23rd January 2026"},
        {QDate(2026, 1, 31), "Saturday, 31st January 2026"}, {QDate(2027, 9, 30), "Thursday, 30th September 2027"},
    };
    for (const auto &[date, text] : cases)
        EXPECT_EQ(AdminDashboardScreen::formatGreetingDate(date), QString::fromUtf8(text));
}

// The academic year begins on 1 September, so a date from January to August belongs to the year
// that started in the previous calendar year: 31 August 2026 is in 2025/2026 and the next day is
// in 2026/2027.
TEST(DashboardTexts, TermsAcademicYearsAndTheirPeriods)
{
    const struct {
        QDate date;
        const char *term;
        const char *year;
        // A period runs from the first day of its term up to, but not including, the first day of
        // the next. Using the next term's start as the end leaves no gap in the last day of a
        // term.
        QDate first, next;
    } cases[] = {
        {QDate(2026, 3, 15), "Second Term", "2025/2026", QDate(2026, 1, 1), QDate(2026, 5, 1)},
        {QDate(2026, 1, 1), "Second Term", "2025/2026", QDate(2026, 1, 1), QDate(2026, 5, 1)},
        {QDate(2026, 4, 30), "Second Term", "2025/2026", QDate(2026, 1, 1), QDate(2026, 5, 1)},
        {QDate(2026, 5, 1), "Third Term", "2025/2026", QDate(2026, 5, 1), QDate(2026, 9, 1)},
        {QDate(2026, 8, 31), "Third Term", "2025/2026", QDate(2026, 5, 1), QDate(2026, 9, 1)},
        {QDate(2026, 9, 1), "First Term", "2026/2027", QDate(2026, 9, 1), QDate(2027, 1, 1)},
        {QDate(2026, 12, 31), "First Term", "2026/2027", QDate(2026, 9, 1), QDate(2027, 1, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(AdminDashboardScreen::termLabel(c.date), QString::fromLatin1(c.term));
        EXPECT_EQ(AdminDashboardScreen::academicYear(c.date), QString::fromLatin1(c.year));
        // Both ends are local midnights. For 31 December 2026 they are 1 September 2026 and 1
        // January 2027, so the end falls in the following calendar year.
        const auto [from, until] = AdminDashboardScreen::termPeriod(c.date);
        EXPECT_EQ(from, c.first.startOfDay());
        EXPECT_EQ(until, c.next.startOfDay());
    }
}

// The unit is chosen from the amount before rounding. 999,999 is below a million, so it is divided
// by 1,000 and rounds to 1000.0k, not 1.0M. Below 1,000 there are no decimals, so 0.4 becomes 0,
// and above a million there is no larger unit, so 2.5e9 reads 2500.0M.
TEST(DashboardTexts, ShortAmounts)
{
    const std::pair<double, const char *> cases[] = {
        {950, "₵950"},          {0.4, "₵0"},          {999.4, "₵999"},          {1000, "₵1.0k"},
        {12500, "₵12.5k"},      {999999, "₵1000.0k"}, {1000000, "₵1.0M"},       {1250000, "₵1.3M"},
        {1049999, "₵1.0M"},     {2.5e9, "₵2500.0M"},
    };
    // The currency sign is outside Latin-1, so the expected texts have to be decoded as UTF-8.
    for (const auto &[amount, text] : cases)
        EXPECT_EQ(AdminDashboardScreen::fmtShort(amount), QString::fromUtf8(text)) << amount;
}

// The greeting uses the first word of the display name, even when that is a title, and "Admin"
// when there is no profile.
TEST(DashboardTexts, NamesAndAvatarLetters)
{
    EXPECT_EQ(AdminDashboardScreen::greetingName(std::nullopt), QStringLiteral("Admin"));
    UserProfile profile;
    profile.displayName = QStringLiteral("Dr. Kwame Mensah");
    EXPECT_EQ(AdminDashboardScreen::greetingName(profile), QStringLiteral("Dr."));
    // The letter is not simply the first character: "Mrs Efua" gives E, while "Dr." alone gives D.
    // An empty name falls back to A, and upper-casing has to work beyond ASCII, as the last pair
    // shows.
    const std::pair<const char *, const char *> letters[] = {
        {"Dr.", "D"}, {"ama", "A"}, {"Mrs Efua", "E"}, {"", "A"}, {"Admin", "A"}, {"ɛsi", "Ɛ"},
    };
    for (const auto &[name, letter] : letters)
        EXPECT_EQ(AdminDashboardScreen::avatarLetter(QString::fromUtf8(name)), QString::fromUtf8(letter)) << name;
}

// Fixes the time and supplies one seeded school whose expected totals are known. Greeting, date
// and term depend on the clock, so without a fixed one the results would change with the day the
// tests run.
class DashboardTest : public AdminFixture {
protected:
    // Wednesday 14 October 2026, 09:30: the first term of 2026/2027.
    const QDateTime kNow{QDate(2026, 10, 14), QTime(9, 30)};

    void SetUp() override
    {
        AdminFixture::SetUp();
        // The clock is handed UTC, while the expected texts are in local time, so the screen's own
        // conversion is part of what is tested. It is installed here, before a test can build a
        // screen that reads it.
        clock_ = std::make_shared<ManualClock>(kNow.toUTC());
        setClock(clock_);
    }
    void TearDown() override
    {
        // The clock is global, so it is taken out again before the base class tears down.
        // Otherwise a later test would still see this one's fixed time.
        setClock(nullptr);
        AdminFixture::TearDown();
    }

    // Seven active students and one who left; three pending grade submissions.
    // 250 fee records of 100 (60 of them paid) and an older bill of 5,000,
    // beside 120 verified payments of 50 and payments that are not verified.
    void seedSchool()
    {
        // The unusual records carry the rules. Owusu has no category and Yeboah a numeric one, and
        // both count as Primary. Quaye's category matches no level in the table, Darko is counted
        // in a level but as neither boy nor girl, and the last student is inactive and counts
        // nowhere. That leaves 7 active students.
        addAll(QStringLiteral("students"),
               {student(QStringLiteral("Boateng"), QStringLiteral("pre_school"), QStringLiteral("male")),
                student(QStringLiteral("Mensah"), QStringLiteral("primary"), QStringLiteral("FEMALE")),
                student(QStringLiteral("Owusu"), cloud::Value(), QStringLiteral("Male")),
                student(QStringLiteral("Yeboah"), cloud::Value(qint64(5)), QStringLiteral("male")),
                student(QStringLiteral("Asante"), QStringLiteral("jhs"), QStringLiteral("female")),
                student(QStringLiteral("Darko"), QStringLiteral("jhs"), QStringLiteral("other")),
                student(QStringLiteral("Quaye"), QStringLiteral("sixth_form"), QStringLiteral("male")),
                student(QStringLiteral("Left"), QStringLiteral("primary"), QStringLiteral("male"), false)});
        QList<cloud::ValueMap> grades;
        // The approved submission is the control: counting all grades would give 4 where the card
        // has to show 3.
        for (const char *status : {"pending", "pending", "pending", "approved"})
            grades.append({{QStringLiteral("status"), QString::fromLatin1(status)},
                           {QStringLiteral("createdAt"), kNow.addDays(-1)}});
        addAll(QStringLiteral("grades"), grades);

        const QDateTime termStart = QDate(2026, 9, 1).startOfDay();
        QList<cloud::ValueMap> fees;
        // The bills are an hour apart from the start of term, so all 250 fall between 1 September
        // and the clock's 14 October. They add up to 25,000, and the first 60 are fully paid,
        // which makes 6,000 collected.
        for (int i = 0; i < 250; ++i) {
            cloud::ValueMap fee =
                money(qint64(100), termStart.addSecs(i * 3600), i < 60 ? QStringLiteral("paid") : QStringLiteral("unpaid"));
            // The amount collected is stored on the bill in "paid", next to the status of the same
            // name. A later payment raises this figure.
            fee.insert(QStringLiteral("paid"), i < 60 ? 100.0 : 0.0);
            // One unpaid bill gets a student id, so that a payment made for s1 later in the test
            // has a bill to go to.
            if (i == 100)
                fee.insert(QStringLiteral("studentId"), QStringLiteral("s1"));
            fees.append(fee);
        }
        // Dated one second before the term, yet it counts: 25,000 and 5,000 make the 30,000
        // expected. Leaving it out would show ₵25.0k.
        fees.append(money(5000.0, termStart.addSecs(-1), QStringLiteral("unpaid")));  // an older bill
        // Reading this text as a number would raise the expected amount to 30,300 and change the
        // card to ₵30.3k.
        fees.append(money(QStringLiteral("300"), termStart.addDays(3), QStringLiteral("unpaid")));  // not a number
        addAll(QStringLiteral("feeRecords"), fees);

        QList<cloud::ValueMap> payments;
        for (int i = 0; i < 120; ++i)
            payments.append(money(50.0, termStart.addSecs(i * 3600), QStringLiteral("verified")));
        // These vary the status: pending, absent, and "Verified" with a capital letter. Adding
        // even one of them to the 6,000 collected would show ₵7.0k, so a slip is visible in the
        // card.
        payments.append(money(1000.0, kNow.addSecs(-60), QStringLiteral("pending")));
        payments.append(money(1000.0, kNow.addSecs(-30), std::nullopt));
        payments.append(money(1000.0, kNow.addSecs(-20), QStringLiteral("Verified")));
        // This payment is verified but dated a minute before the term. Adding it would show ₵8.0k.
        payments.append(money(2000.0, termStart.addSecs(-60), QStringLiteral("verified")));
        addAll(QStringLiteral("payments"), payments);
    }

    // Values come in card order: total students, pending approvals, fees expected, fees collected.
    static QStringList kpiValues(const DashboardBody *body)
    {
        QStringList values;
        for (const KpiCard *card : body->kpiCards())
            values << card->value();
        return values;
    }
    // Looks a card up by its label, so tests do not depend on its position. It returns null when
    // no card has that label.
    static KpiCard *kpi(const DashboardBody *body, const QString &label)
    {
        for (KpiCard *card : body->kpiCards())
            if (card->label() == label)
                return card;
        return nullptr;
    }
    // The loading flag alone is not enough, because a later snapshot can still change the money.
    // Waiting for the amount as well means that a test starts checking only once the fee records
    // are reflected in the card.
    static bool figuresSettled(const DashboardBody *body, const QString &collected)
    {
        const KpiCard *card = kpi(body, QStringLiteral("Fee Collected"));
        return !body->isLoading() && card && card->value() == collected;
    }

    // Shared with the global clock, so a test can move the time through this pointer and screens
    // built afterwards see the change.
    std::shared_ptr<ManualClock> clock_;
};

// Nothing between building the screen and the checks may run the event loop. A processEvents here
// would let snapshots in and end the state under test.
TEST_F(DashboardTest, BeforeAnyListArrivesTheFiguresWait)
{
    signInAs(QStringLiteral("admin"));
    seedSchool();
    AdminDashboardScreen screen({});
    DashboardBody *body = screen.body();
    ASSERT_NE(body, nullptr);
    // The first snapshots come through the event loop, never inside the call
    // that subscribed, so this is the state before any list arrived.
    EXPECT_TRUE(body->isLoading());
    // The two counts show that they are waiting, while the two money cards already show the dash
    // for no amount.
    EXPECT_EQ(kpiValues(body), (QStringList{kEllipsis, kEllipsis, kDash, kDash}));
    EXPECT_EQ(kpi(body, QStringLiteral("Total Students"))->caption(), QStringLiteral("0 active enrollments"));
    EXPECT_EQ(kpi(body, QStringLiteral("Fee Collected"))->caption(), std::nullopt);
    // No bar is drawn while there is no billed amount to measure against, since an empty bar would
    // read as 0%.
    EXPECT_FALSE(kpi(body, QStringLiteral("Fee Collected"))->hasProgressBar());
    EXPECT_TRUE(body->tableRows().isEmpty()) << "a spinner instead of the table";
}

// Follows one school through a first load and two live changes, a payment and a leaver, on the
// same screen. The steps build on each other, so their order matters.
TEST_F(DashboardTest, ASeededSchoolsFiguresTableAndCharts)
{
    signInAs(QStringLiteral("admin"));
    seedSchool();
    // The window hosts the screen in a navigator, from which the next line fetches it back.
    TestWindow window(new AdminDashboardScreen({}), 1280, 720);
    auto *screen = qobject_cast<AdminDashboardScreen *>(window.navigator->currentWidget());
    DashboardBody *body = screen->body();
    ASSERT_TRUE(waitUntil([&] { return figuresSettled(body, QStringLiteral("₵6.0k")); }));

    // Every fee record counts, far beyond the newest 200, by the money rules
    // both finance portals read: collected is what the bills collected, not
    // the money received beside them; a non-number bills nothing.
    EXPECT_EQ(kpiValues(body), (QStringList{"7", "3", "₵30.0k", "₵6.0k"}));
    EXPECT_EQ(kpi(body, QStringLiteral("Total Students"))->caption(), QStringLiteral("7 active enrollments"));
    EXPECT_EQ(kpi(body, QStringLiteral("Pending Approvals"))->caption(), QStringLiteral("Grades awaiting review"));
    EXPECT_EQ(kpi(body, QStringLiteral("Fee Expected"))->caption(), QStringLiteral("First Term"));
    // 6,000 of 30,000 is 0.20. The caption and the bar are checked separately because the caption
    // is a rounded text and the bar takes the fraction.
    EXPECT_EQ(kpi(body, QStringLiteral("Fee Collected"))->caption(), QStringLiteral("20% of target"));
    EXPECT_DOUBLE_EQ(*kpi(body, QStringLiteral("Fee Collected"))->progressFraction(), 0.20);
    EXPECT_EQ(kpi(body, QStringLiteral("Total Students"))->accent(), QColor(0xFF001948u));

    const QList<charts::DonutSection> &donut = body->donut()->view()->sections();
    ASSERT_EQ(donut.size(), 2);
    // The sections are collected first, then outstanding: 30,000 less 6,000 leaves 24,000.
    // Together they make the amount billed.
    EXPECT_DOUBLE_EQ(donut[0].value, 6000.0);
    EXPECT_DOUBLE_EQ(donut[1].value, 24000.0);

    // A student without a category is in Primary; one with a category of its
    // own is in the totals only; gender in any letter case.
    const QList<QStringList> rows = {{"LEVEL", "TOTAL", "BOYS", "GIRLS"},
                                     {"Pre-School", "1", "1", "0"},
                                     {"Primary", "3", "2", "1"},
                                     {"JHS", "2", "0", "1"},
                                     {"TOTAL", "7", "3", "2"}};
    // The TOTAL row is not the sum of the rows above it in every column. The levels hold 1, 3 and
    // 2 students, which is 6, but the total is 7 because Quaye is counted there. The boys and
    // girls columns do add up from the levels, so he is not among the 3 boys.
    EXPECT_EQ(body->tableRows(), rows);
    const QList<QList<double>> bars = body->enrollmentChart()->view()->values();
    // One pair of boys and girls for each level, in table order, without the header or the total.
    // Darko is in neither number, so the JHS pair adds up to 1 although the level has 2 students.
    EXPECT_EQ(bars, (QList<QList<double>>{{1, 0}, {2, 1}, {0, 1}}));

    // A new payment reaches the figures through the bill it pays: 100 of its 4,000.
    FinanceService finance(*db_);
    // The bill for s1 is for 100, so only 100 of the 4,000 paid counts as collected. The sum goes
    // from 6,000 to 6,100, where counting the whole payment would give ₵10.0k.
    await(finance.recordPayment(kSchool, {{QStringLiteral("studentId"), QStringLiteral("s1")},
                                          {QStringLiteral("amount"), 4000.0}}));
    ASSERT_TRUE(waitUntil([&] { return figuresSettled(body, QStringLiteral("₵6.1k")); }));
    // 6,100 of 30,000 is 20.3%, which still rounds to 20. The amount moves and the caption does
    // not.
    EXPECT_EQ(kpi(body, QStringLiteral("Fee Collected"))->caption(), QStringLiteral("20% of target"));

    // A student leaving changes the count and the table.
    const auto students = await(db_->get(cloud::Query::collection(collection(QStringLiteral("students")))
                                             .whereEqualTo(QStringLiteral("lastName"), QStringLiteral("Quaye"))));
    await(db_->update(students.documents.first().path, {{QStringLiteral("active"), false}}));
    EXPECT_TRUE(waitUntil([&] { return kpiValues(body).value(0) == QStringLiteral("6"); }));
    // Only the total changes, from 7 to 6. The boys stay at 3 because he was not counted among
    // them before.
    EXPECT_EQ(body->tableRows().last(), (QStringList{"TOTAL", "6", "3", "2"})) << "it was in no level";
}

// Runs small sets of bills and payments through new screens to fix when a card shows a dash, a
// zero or a percentage.
TEST_F(DashboardTest, EdgeFiguresOfAQuietSchool)
{
    // A bill needs both the status and the amount in "paid" to count as collected, and money()
    // sets only the status.
    const auto paidFee = [](double amount, double paid, const QDateTime &at) {
        cloud::ValueMap fee = money(amount, at, QStringLiteral("paid"));
        fee.insert(QStringLiteral("paid"), paid);
        return fee;
    };
    signInAs(QStringLiteral("admin"));
    const QDateTime inTerm = kNow.addDays(-3);
    // An empty fraction and 0.0 mean different things. With nothing billed there is no target, so
    // caption and bar are absent; with 500 billed and nothing collected there is a target, so they
    // show 0%. When 1,300 is paid on a bill of 1,000, only 1,000 counts: the bar stops at 1.0 and
    // the outstanding amount at 0, not at -300. The 950 received without a bill leaves the cards
    // as if nothing had been billed.
    const struct {
        const char *what;
        QList<cloud::ValueMap> fees, payments;
        QStringList values;
        std::optional<QString> caption;
        std::optional<double> fraction;
        double outstanding;
    } cases[] = {
        {"nothing billed", {}, {}, {"0", "0", kDash, kDash}, std::nullopt, std::nullopt, 0},
        {"billed, nothing verified",
         {money(500.0, inTerm, QStringLiteral("unpaid"))},
         {money(100.0, inTerm, QStringLiteral("pending"))},
         {"0", "0", "₵500", kDash},
         QStringLiteral("0% of target"),
         0.0,
         500},
        {"paid beyond the bill",
         {paidFee(1000.0, 1300.0, inTerm)},
         {money(1300.0, inTerm, QStringLiteral("verified"))},
         {"0", "0", "₵1.0k", "₵1.0k"},
         QStringLiteral("100% of target"),
         1.0,
         0},
        {"received without billing",
         {},
         {money(950.0, inTerm, QStringLiteral("verified"))},
         {"0", "0", kDash, kDash},
         std::nullopt,
         std::nullopt,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The store lives for the whole test, so the previous case's records have to go before the
        // next ones are added, or the sums would mix.
        for (const QString &id : {QStringLiteral("feeRecords"), QStringLiteral("payments")}) {
            for (const auto &doc : await(db_->get(cloud::Query::collection(collection(id)))).documents)
                await(db_->remove(doc.path));
        }
        addAll(QStringLiteral("feeRecords"), c.fees);
        addAll(QStringLiteral("payments"), c.payments);
        AdminDashboardScreen screen({});
        screen.show();
        DashboardBody *body = screen.body();
        // The two counts help here too. They show an ellipsis until their lists arrive and "0"
        // afterwards, so even the case whose money cards stay at the dash cannot pass before
        // loading.
        ASSERT_TRUE(waitUntil([&] { return kpiValues(body) == c.values; })) << kpiValues(body).join(' ').toStdString();
        processEvents();
        const KpiCard *collected = kpi(body, QStringLiteral("Fee Collected"));
        EXPECT_EQ(collected->caption(), c.caption);
        EXPECT_EQ(collected->progressFraction(), c.fraction);
        EXPECT_EQ(kpi(body, QStringLiteral("Pending Approvals"))->caption(), QStringLiteral("No pending grades"));
        const auto &sections = body->donut()->view()->sections();
        // The donut may have no sections when there is nothing to divide, so the outstanding part
        // is checked only if there are some.
        if (!sections.isEmpty()) {
            EXPECT_DOUBLE_EQ(sections.last().value, c.outstanding);
        }
        // Four rows are the header and the three levels. The levels stay in place with zeros, and
        // the TOTAL row is left out.
        EXPECT_EQ(body->tableRows().size(), 4) << "no TOTAL row without students";
        EXPECT_EQ(body->tableRows().value(1), (QStringList{"Pre-School", "0", "0", "0"}));
    }
}

// Uses one date from each term, and two of the times, 12:00 and 17:00, are the first minute of a
// new greeting.
TEST_F(DashboardTest, GreetingDateAndTermFollowTheClock)
{
    signInAs(QStringLiteral("admin"));
    const struct {
        QDateTime now;
        const char *greeting, *date, *term;
    } cases[] = {
        {QDateTime(QDate(2026, 10, 14), QTime(9, 30)), "Good morning, Ama", "Wednesday, 14th October 2026",
         "First Term 2026/2027"},
        {QDateTime(QDate(2026, 3, 22), QTime(12, 0)), "Good afternoon, Ama", "Sunday, 22nd March 2026",
         "Second Term 2025/2026"},
        {QDateTime(QDate(2026, 6, 3), QTime(17, 0)), "Good evening, Ama", "Wednesday, 3rd June 2026",
         "Third Term 2025/2026"},
    };
    for (const auto &c : cases) {
        // The clock is set before the screen is built, so the texts come from the first build and
        // not from a later refresh. The cases also move back in time, from October to March, which
        // the manual clock permits.
        clock_->set(c.now.toUTC());
        AdminDashboardScreen screen({});
        screen.show();
        processEvents();
        // The name comes from the profile that signInAs writes when no display name is given.
        EXPECT_EQ(screen.body()->greetingText(), QString::fromLatin1(c.greeting));
        EXPECT_EQ(screen.body()->dateText(), QString::fromLatin1(c.date));
        EXPECT_EQ(screen.body()->termText(), QString::fromLatin1(c.term));
    }
}

// Takes one dashboard from a named profile through a rename to the loss of its school, after a
// look at the frame without a profile.
TEST_F(DashboardTest, TheFrameFollowsTheProfile)
{
    {
        // Nobody is signed in yet, so the frame has to manage without a profile: title and
        // subtitle are there, and the letter is the A of the fallback name "Admin".
        AdminDashboardScreen screen({});
        EXPECT_EQ(screen.body(), nullptr) << "no profile: only the progress indicator";
        EXPECT_EQ(screen.topBar()->title(), QStringLiteral("Dashboard Overview"));
        EXPECT_EQ(screen.topBar()->subtitle(), QStringLiteral("Key metrics and quick actions for your school"));
        EXPECT_EQ(screen.topBar()->backButton(), nullptr);
        EXPECT_EQ(screen.topBar()->avatarMenu()->avatarText(), QStringLiteral("A"));
    }
    const QString uid = signInAs(QStringLiteral("admin"), kSchool,
                                 {{QStringLiteral("displayName"), QStringLiteral("Dr. Kwame Mensah")}});
    AdminDashboardScreen screen({});
    // No wait is needed here: signInAs returns with the profile ready, so the body exists as soon
    // as the screen is built.
    ASSERT_NE(screen.body(), nullptr);
    EXPECT_EQ(screen.body()->greetingName(), QStringLiteral("Dr."));
    // The letter goes with the greeting name "Dr.", which gives D, and not with a later word of
    // the full name.
    EXPECT_EQ(screen.topBar()->avatarMenu()->avatarText(), QStringLiteral("D"));

    // A change of name reaches the bar and the greeting.
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), uid}),
                      {{QStringLiteral("displayName"), QStringLiteral("efua Asante")}}));
    ASSERT_TRUE(waitUntil([&] { return screen.topBar()->avatarMenu()->avatarText() == QStringLiteral("E"); }));
    // The greeting keeps the name as it was typed, in lower case, while the letter in the bar is
    // upper case.
    EXPECT_EQ(screen.body()->greetingName(), QStringLiteral("efua"));

    // Losing the school leaves the progress indicator.
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), uid}),
                      {{QStringLiteral("schoolId"), cloud::Value::deleteField()}}));
    // The body is taken away while the screen is open, so a pointer to it fetched before this
    // change must not be used afterwards.
    EXPECT_TRUE(waitUntil([&] { return screen.body() == nullptr; }));
}

// Tells apart the two kinds of action: those that report a tab index to the portal, and those that
// push a page onto the navigator.
TEST_F(DashboardTest, QuickActionsSwitchTabsOrOpenPages)
{
    // Collects the indexes passed to the callback, in click order. Both screens below append to
    // it, but the first one is only read and not clicked.
    QList<int> tabs;
    const QString uid = signInAs(QStringLiteral("admin"));
    {
        AdminDashboardScreen screen([&](int index) { tabs << index; });
        QStringList labels;
        for (QWidget *tile : screen.body()->quickActions())
            labels << tile->accessibleName();
        EXPECT_EQ(labels, (QStringList{"Add Student", "Approve Grades", "New Announcement", "Report Cards",
                                       "Manage Staff", "Settings"}))
            << "no Transfers without an organisation";
    }
    // Any organisation id, even an empty one, offers transfers.
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), uid}),
                      {{QStringLiteral("organizationId"), QString()}}));
    // The tile is offered according to the profile, so the change has to have arrived there before
    // the next screen is built. Checking has_value() and not the text is what lets an empty id
    // count.
    ASSERT_TRUE(waitUntil([&] { return userProfileProvider().profile()->organizationId.has_value(); }));
    auto *screen = new AdminDashboardScreen([&](int index) { tabs << index; });
    TestWindow window(screen, 1280, 720);
    DashboardBody *body = screen->body();
    QList<QWidget *> tiles = body->quickActions();
    ASSERT_EQ(tiles.size(), 7);
    EXPECT_EQ(tiles.last()->accessibleName(), QStringLiteral("Transfers"));

    // The bell opens the notifications page over the portal.
    click(screen->topBar()->bellButton());
    ASSERT_EQ(window.navigator->count(), 2);
    auto *notifications = qobject_cast<NavShellPage *>(window.navigator->currentWidget());
    ASSERT_NE(notifications, nullptr);
    EXPECT_NE(qobject_cast<NotificationsScreen *>(notifications->child()), nullptr);
    // The page is popped again so that the later counts of pages start from the portal alone.
    window.navigator->maybePop();

    // The tiles are handed out as plain widgets, and the cast is not checked at run time, so it
    // relies on each of these tiles being a button.
    for (int i : {0, 1, 3, 4})
        click(static_cast<QAbstractButton *>(tiles[i]));
    click(button<QPushButton>(body, QStringLiteral("View All")));
    // In click order: Add Student goes to tab 1, Approve Grades and Report Cards both to tab 2,
    // Manage Staff to tab 4, and View All to tab 1 again.
    EXPECT_EQ(tabs, (QList<int>{1, 2, 2, 4, 1}));
    EXPECT_EQ(window.navigator->count(), 1) << "switching tabs pushes nothing";

    // "New Announcement" opens the staff screen on its announcements, inside the portal's frame.
    click(static_cast<QAbstractButton *>(tiles[2]));
    ASSERT_EQ(window.navigator->count(), 2);
    auto *staffPage = qobject_cast<NavShellPage *>(window.navigator->currentWidget());
    ASSERT_NE(staffPage, nullptr);
    auto *staff = qobject_cast<AdminStaffScreen *>(staffPage->child());
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->tabBar()->currentIndex(), AdminStaffScreen::Announcements);
    // The way back is the staff screen's own bar, which has a back button when the screen is
    // opened as a page. The dashboard's bar has none.
    click(staff->findChild<TopBar *>()->backButton());
    EXPECT_EQ(window.navigator->count(), 1);

    // Settings opens the administrator's settings screen over the portal.
    shell::SettingsScreens::registerScreen(QStringLiteral("admin"), [] {
        auto *settings = new QWidget;
        settings->setObjectName(QStringLiteral("adminSettings"));
        return settings;
    });
    click(static_cast<QAbstractButton *>(tiles[5]));
    // The registry is static and would carry the test's screen into later tests. It can be cleared
    // at once because the click has already made the page.
    shell::SettingsScreens::clear();
    ASSERT_EQ(window.navigator->count(), 2);
    EXPECT_EQ(window.navigator->currentWidget()->objectName(), QStringLiteral("adminSettings"));
    window.navigator->maybePop();
    EXPECT_EQ(window.navigator->currentWidget(), screen);
    // Transfers open the transfers page inside the portal's frame.
    click(static_cast<QAbstractButton *>(tiles[6]));
    ASSERT_EQ(window.navigator->count(), 2);
    auto *shell = qobject_cast<NavShellPage *>(window.navigator->currentWidget());
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(qobject_cast<AdminIncomingTransfersScreen *>(shell->child()), nullptr);
    window.navigator->maybePop();
}

// Seeds once and opens the same school at four widths, each in a window that is gone before the
// next opens.
TEST_F(DashboardTest, WideAndNarrowLayouts)
{
    signInAs(QStringLiteral("admin"));
    seedSchool();
    // The charts and the grids change at different widths. Going from 1280 to 800 keeps the charts
    // side by side but reduces the cards from 4 columns to 3 and the actions from 6 to 4.
    const struct {
        int width;
        bool sideBySide;
        int kpiColumns;
        int actionColumns;
    } cases[] = {{1280, true, 4, 6}, {800, true, 3, 4}, {600, false, 2, 3}, {390, false, 2, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        auto *screen = new AdminDashboardScreen({});
        TestWindow window(screen, c.width, 720);
        DashboardBody *body = screen->body();
        // Positions are read only after the figures are in, because the table and charts that
        // arrive with them change the layout.
        ASSERT_TRUE(waitUntil([&] { return figuresSettled(body, QStringLiteral("₵6.0k")); }));
        processEvents();
        EXPECT_EQ(body->chartsSideBySide(), c.sideBySide);
        EXPECT_EQ(body->findChild<ResponsiveKpiGrid *>()->columnCount(), c.kpiColumns);
        EXPECT_EQ(body->findChild<ResponsiveActionGrid *>()->columnCount(), c.actionColumns);
        if (c.sideBySide) {
            // Side by side means the same top edge and an equal share of the width. When stacked,
            // the donut comes first.
            EXPECT_EQ(body->donut()->y(), body->revenueChart()->y());
            EXPECT_EQ(body->donut()->width(), body->revenueChart()->width());
        } else {
            EXPECT_LT(body->donut()->y(), body->revenueChart()->y());
        }
        // Nothing runs past the right edge: the page scrolls down, never sideways.
        EXPECT_LE(body->geometry().right(), screen->width());
        // At least 32 pixels of the window's width stay free beside the body: at 390 it may be at
        // most 358 wide.
        EXPECT_LE(body->width(), c.width - 32);
    }
}

// The profile has an organisation so that the Transfers tile is on screen and its text is checked
// with the others.
TEST_F(DashboardTest, EveryTextReadsInBothThemes)
{
    signInAs(QStringLiteral("admin"), kSchool, {{QStringLiteral("organizationId"), QStringLiteral("org-1")}});
    seedSchool();
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            auto *screen = new AdminDashboardScreen({});
            TestWindow window(screen, width, 720);
            // The seeded figures have to be in place first, or the check would read placeholders
            // and a spinner instead of the table.
            ASSERT_TRUE(waitUntil([&] { return figuresSettled(screen->body(), QStringLiteral("₵6.0k")); }));
            expectReadableText(screen,
                               QStringLiteral("%1, %2 wide").arg(dark ? "dark" : "light").arg(width));
        }
    }
    // A dashboard on show while the theme switches follows it.
    AppTheme::light().apply(*qApp);
    // The loop above builds each screen after its theme is applied, which cannot show whether an
    // open screen keeps old colours. This one is built in light and has to repaint itself when the
    // theme changes.
    auto *screen = new AdminDashboardScreen({});
    TestWindow window(screen, 1280, 720);
    ASSERT_TRUE(waitUntil([&] { return figuresSettled(screen->body(), QStringLiteral("₵6.0k")); }));
    AppTheme::dark().apply(*qApp);
    processEvents();
    expectReadableText(screen, QStringLiteral("switched to dark"));
}

}  // namespace
}  // namespace lorvane::test
