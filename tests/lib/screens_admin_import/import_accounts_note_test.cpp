// What an import's result says of the parent accounts it made on a school
// with no mail service, with the server's duties making them.
#include "lib/screens_admin_students/letters_fixture.h"

#include "lib/screens/admin/students/bulk_import_sheet.h"
#include "lib/services/student_import.h"
#include "lib/widgets/snack_bar.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace lorvane::test {
namespace {

// One CSV row of the template: the given column index -> text over a valid student.
QString noteRow(const QString &first, const QHash<int, QString> &changes)
{
    QHash<int, QString> cells{{0, first},          {1, "Mensah"}, {3, "Male"}, {4, "15/08/2015"}, {5, "Primary 3"},
                              {8, "Kofi Mensah"},  {11, "No"},     {16, "Efua Mensah"}, {19, "No"},
                              {24, "Nana Serwaa"}, {32, "Father"}, {33, "Yes"}};
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        cells.insert(it.key(), it.value());
    QStringList out;
    out.resize(34);
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        out[it.key()] = QLatin1Char('"') + it.value() + QLatin1Char('"');
    return out.join(QLatin1Char(','));
}

class ImportAccountsNoteTest : public LettersFixture {
protected:
    // Imports `rows` through the sheet and gives the message bar it leaves.
    SnackBar *importRows(QWidget &window, const QStringList &rows)
    {
        const QString path = dir_.filePath(QStringLiteral("students%1.csv").arg(++files_));
        {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(("\"" + StudentImport::templateHeaders().join("\",\"") + "\"\r\n" + rows.join("\r\n") + "\r\n").toUtf8());
        }
        BulkImportSheet::Services services;
        services.pickFile = [path] { return QtFuture::makeReadyFuture(path); };
        BulkImportSheet::setServices(services);
        BulkImportSheet *sheet = BulkImportSheet::open(&window, "A");
        QTest::mouseClick(sheet->uploadButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !sheet->isReading() && sheet->importButton()->isEnabled(); }));
        QPointer<BulkImportSheet> watched(sheet);
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
        BulkImportSheet::setServices({});
        return SnackBar::current(&window);
    }

    int files_ = 0;
};

// A school whose day allows one new parent account.
class ImportHeldParentsTest : public ImportAccountsNoteTest {
protected:
    void configure(server::ServerOptions &options) override
    {
        options.smsNeedsOperatorConfirmation = false;
        options.parentAccountsPerSchoolPerDay = 1;
    }
};

TEST(ImportAccountsNote, SaysWhatWaitsWhenMailWaitsAndWhoGotNoAccount)
{
    const QString heldOne = "1 parent could not be given an account today: the school has reached today's limit of new "
                            "parent accounts. The account will be made tomorrow.";
    const QString heldThree = "3 parents could not be given an account today: the school has reached today's limit of "
                              "new parent accounts. Their accounts will be made tomorrow.";
    const QString notGivenOne = "1 parent could not be given an account: no name was given, or the address belongs to "
                                "another of the school's accounts.";
    const QString notGivenTwo = "2 parents could not be given an account: no names were given, or the addresses belong "
                                "to other accounts of the school.";
    const struct {
        qint64 made;  // the held ones are not among them
        qint64 held;
        bool queuedOnly;
        QString note;
        qint64 notGiven = 0;
    } cases[] = {
        {4, 0, true, "4 parent accounts made; their set-password mails are queued: no mail service is set up."},
        {1, 0, true, "1 parent account made; its set-password mail is queued: no mail service is set up."},
        {0, 0, true, ""},
        {4, 0, false, ""},  // the mails go out
        // A held parent has no account, and whether mail goes out or not,
        // the school learns who got none.
        {2, 3, true, "2 parent accounts made; their set-password mails are queued: no mail service is set up. " + heldThree},
        {0, 1, true, heldOne},
        {0, 1, false, heldOne},
        {0, 3, false, heldThree},
        // Neither made nor held: the school hears it after the others.
        {0, 0, false, notGivenOne, 1},
        {1, 1, true, "1 parent account made; its set-password mail is queued: no mail service is set up. " + heldOne + " " +
                         notGivenTwo,
         2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BulkImportSheet::parentAccountsNote({{"parentAccounts", c.made},
                                                       {"parentAccountsHeld", c.held},
                                                       {"mailQueuedOnly", c.queuedOnly},
                                                       {"parentAccountsNotGiven", c.notGiven}}),
                  c.note)
            << c.made << " " << c.held << " " << c.queuedOnly << " " << c.notGiven;
}

TEST_F(ImportAccountsNoteTest, TheResultCountsTheParentAccountsWhoseMailsWait)
{
    signInAdmin();
    // Kwame already has an account with a password: nothing waits for him.
    account("kwame@home.gh", {{"role", "parent"}, {"schoolId", "A"}, {"displayName", "Kofi Mensah"}});
    const QString path = dir_.filePath("students.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Column 10 is the father's e-mail, 18 the mother's.
        const QStringList rows{noteRow("Ama", {{10, "kwame@home.gh"}}), noteRow("Esi", {{10, "yaw@home.gh"}}),
                               noteRow("Kojo", {{10, "Yaw@Home.gh"}, {18, "efua@home.gh"}})};
        file.write(("\"" + StudentImport::templateHeaders().join("\",\"") + "\"\r\n" + rows.join("\r\n") + "\r\n").toUtf8());
    }
    BulkImportSheet::Services services;
    services.pickFile = [path] { return QtFuture::makeReadyFuture(path); };
    BulkImportSheet::setServices(services);

    QWidget window;
    window.resize(1000, 800);
    window.show();
    BulkImportSheet *sheet = BulkImportSheet::open(&window, "A");
    QTest::mouseClick(sheet->uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isReading() && sheet->importButton()->isEnabled(); }));
    QPointer<BulkImportSheet> watched(sheet);
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    SnackBar *bar = SnackBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "3 students imported successfully. 2 parent accounts made; their set-password mails are "
                           "queued: no mail service is set up.");
    BulkImportSheet::setServices({});
}

TEST_F(ImportHeldParentsTest, TheResultSaysWhichParentsGotNoAccountToday)
{
    signInAdmin();
    account("kwame@home.gh", {{"role", "parent"}, {"schoolId", "A"}, {"displayName", "Kofi Mensah"}});
    QWidget window;
    window.resize(1000, 800);
    window.show();
    // Two new parents, one account today: the other parent waits for tomorrow.
    importRows(window, {noteRow("Esi", {{10, "yaw@home.gh"}}), noteRow("Kojo", {{10, "efua@home.gh"}})});
    QString heldEmail;
    ASSERT_TRUE(waitUntil([&] {
        heldEmail.clear();
        for (const auto &doc : await(runtime_->server()->get(
                                         cloud::Query::collection(cloud::CollectionPath({"pendingParentAccounts"}))))
                                   .documents)
            if (doc.data.contains("heldOn"))
                heldEmail = doc.data.value("email").toString();
        return !heldEmail.isEmpty();
    }));

    // Later that day the held parent's second child comes in the next file,
    // with a parent who has signed in long ago.
    SnackBar *bar = importRows(window, {noteRow("Ama", {{10, "kwame@home.gh"}}), noteRow("Abena", {{10, heldEmail}})});
    ASSERT_NE(bar, nullptr);
    const QString said = "2 students imported successfully. 1 parent could not be given an account today: the school has "
                         "reached today's limit of new parent accounts. The account will be made tomorrow.";
    EXPECT_EQ(bar->text(), said);
    // What a screen reader speaks as the bar appears.
    EXPECT_EQ(bar->accessibleName(), said);
}

}  // namespace
}  // namespace lorvane::test

