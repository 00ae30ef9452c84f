// The letter that hands an account's set-password link to its owner on paper.

#include "document_readers.h"

using namespace lorvane;
using namespace lorvane::test;

class AccountLetterTest : public DocumentTest {};

// A link is typed from paper: it stands whole on one line, however long, and a
// link to the program on the school's own computer says where it opens.
TEST_F(AccountLetterTest, TheLinkStandsOnOneLineAndSaysWhereItOpens)
{
    // As long as the account page's codes are (a selector, a dot, a secret).
    const QString code = QString(16, u'S') + u'.' + QString(43, u'x');
    const struct {
        QString link;
        bool reset;
        bool onThisComputer;
        const char *opening;
        const char *expiry;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:7444/account/password?code=") + code, false, true,
         "has opened a Lorvane parent account for you", "expires in 7 days"},
        {QStringLiteral("https://admissions.school-of-the-group.example:7444/account/password?code=") + code, true, false,
         "has reset the password of your Lorvane account", "expires in an hour"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        const QByteArray pdf = finished(DocumentExport::accountLetterPdf(akwaaba(), QStringLiteral("Kwame Boateng"),
                                                                         QStringLiteral("kwame@example.com"),
                                                                         QStringLiteral("Parent"), c.link, c.reset),
                                        QStringLiteral("account letter"));
        bool whole = false;
        for (const PdfWord &word : pdfWords(pdf))
            whole = whole || word.text == c.link;
        EXPECT_TRUE(whole) << "the link is cut over lines";
        const QString text = readPdf(pdf).text();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.opening))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.expiry))) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("This link opens only on the school's computer")), c.onThisComputer);
    }
}
