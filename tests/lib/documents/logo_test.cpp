// The school logo: fetched anew for every document, the default one on any failure
// and after the time limit.

#include "document_readers.h"

#include <QBuffer>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <thread>

using namespace lorvane;
using namespace lorvane::test;

namespace {

QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QSize kSchoolLogo(32, 24);
QSize defaultLogoSize()
{
    return DocumentExport::defaultLogo().size();
}

// A one-page document whose only image is the letterhead's logo.
QList<QSize> logoSizesOf(const QString &logoUrl)
{
    SchoolLetterhead letterhead;
    letterhead.logoUrl = logoUrl;
    const FirestoreDoc payment(QStringLiteral("p1"), {{"amount", 10}});
    const QByteArray pdf = await(DocumentExport::receiptPdf(QStringLiteral("P1"), payment, QStringLiteral("RCT-1"),
                                                            letterhead, QStringLiteral("Esi")));
    return pdfImageSizes(pdf);
}

// Answers each request by its path: a PNG, a 404, or a page that is not an image.
class LogoServer : public QTcpServer {
public:
    LogoServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    QByteArray status = "200 OK";
                    QByteArray body;
                    if (path == "/logo.png")
                        body = pngOf(kSchoolLogo);
                    else if (path == "/page")
                        body = "<html>not a logo</html>";
                    else
                        status = "404 Not Found";
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QString::fromUtf8(path));
    }
};

}  // namespace

class LogoTest : public DocumentTest {};

TEST_F(LogoTest, TheDefaultLogoIsBuiltIn)
{
    ASSERT_FALSE(DocumentExport::defaultLogo().isNull());
    EXPECT_EQ(logoSizesOf(QString()), QList<QSize>{defaultLogoSize()});
}

TEST_F(LogoTest, DownloadedOverHttpOnlyWhenItIsAnImageAnsweredWith200)
{
    LogoServer server;
    ASSERT_TRUE(server.isListening());
    const struct {
        const char *path;
        QSize printed;
    } cases[] = {
        {"/logo.png", kSchoolLogo},
        {"/missing.png", defaultLogoSize()},
        {"/page", defaultLogoSize()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(logoSizesOf(server.url(c.path)), QList<QSize>{c.printed}) << c.path;
    // Nothing listens on the port any more, and a scheme this fetch does not speak.
    const QString closed = server.url("/logo.png");
    server.close();
    EXPECT_EQ(logoSizesOf(closed), QList<QSize>{defaultLogoSize()});
    EXPECT_EQ(logoSizesOf(QStringLiteral("gs://bucket/schools/s1/logo")), QList<QSize>{defaultLogoSize()});
    EXPECT_EQ(logoSizesOf(QStringLiteral("not an address")), QList<QSize>{defaultLogoSize()});
}

TEST_F(LogoTest, AnInjectedFetcherServesItsOwnScheme)
{
    QStringList asked;
    DocumentExport::setLogoFetcher([&asked](const QString &url) {
        asked << url;
        if (url.startsWith(u"gs://"))
            return QtFuture::makeReadyFuture(pngOf(kSchoolLogo));
        return QtFuture::makeExceptionalFuture<QByteArray>(std::make_exception_ptr(std::runtime_error("no")));
    });
    EXPECT_EQ(logoSizesOf(QStringLiteral("gs://bucket/schools/s1/logo")), QList<QSize>{kSchoolLogo});
    EXPECT_EQ(logoSizesOf(QStringLiteral("gs://bucket/schools/s1/logo")), QList<QSize>{kSchoolLogo});
    EXPECT_EQ(logoSizesOf(QStringLiteral("https://example.invalid/logo.png")), QList<QSize>{defaultLogoSize()});
    // No cache: every document fetches the logo anew.
    EXPECT_EQ(asked.size(), 3);
}

// Decoding is kept for the same bytes only: a school that changes its logo
// between two documents of a run gets the new one on the next.
TEST_F(LogoTest, ALogoChangedBetweenDocumentsIsPrintedAsItIsNow)
{
    const QSize changed(40, 30);
    QSize served = kSchoolLogo;
    DocumentExport::setLogoFetcher([&served](const QString &) { return QtFuture::makeReadyFuture(pngOf(served)); });
    const QString url = QStringLiteral("gs://bucket/schools/s1/logo");
    QList<QSize> printed;
    for (const QSize size : {kSchoolLogo, kSchoolLogo, changed, kSchoolLogo}) {
        served = size;
        printed += logoSizesOf(url);
    }
    EXPECT_EQ(printed, (QList<QSize>{kSchoolLogo, kSchoolLogo, changed, kSchoolLogo}));
}

TEST_F(LogoTest, ASlowAddressGivesTheDefaultLogoAfterTheLimit)
{
    auto never = std::make_shared<QPromise<QByteArray>>();
    never->start();
    DocumentExport::setLogoFetcher([never](const QString &) { return never->future(); });
    // The document is still built, with the default logo, once the limit has passed.
    EXPECT_EQ(logoSizesOf(QStringLiteral("https://slow.example/logo.png")), QList<QSize>{defaultLogoSize()});
    // A late answer changes nothing.
    never->addResult(pngOf(kSchoolLogo));
    never->finish();
    processEvents();
}

// Screens attach their continuation to a document's future after asking for it,
// and Qt 6.4 runs a continuation twice (a crash) when another thread finishes
// the future meanwhile. So the logo and the document are finished on the thread
// that asked, whichever thread the logo arrives on and the layout runs on.
TEST_F(LogoTest, TheLogoAndTheDocumentAreFinishedOnTheThreadThatAskedForThem)
{
    // Each fetch is answered later, from a thread of its own.
    std::vector<std::shared_ptr<QPromise<QByteArray>>> fetches;
    DocumentExport::setLogoFetcher([&fetches](const QString &) {
        fetches.push_back(std::make_shared<QPromise<QByteArray>>());
        fetches.back()->start();
        return fetches.back()->future();
    });
    SchoolLetterhead letterhead;
    letterhead.logoUrl = QStringLiteral("gs://bucket/schools/s1/logo");
    const auto finishingThread = [](auto future) {
        return future.then(QtFuture::Launch::Sync, [](const auto &) { return QThread::currentThread(); });
    };
    const QFuture<QThread *> logoFinishedOn = finishingThread(DocumentExport::logo(letterhead));
    const QFuture<QThread *> pdfFinishedOn = finishingThread(DocumentExport::timetablePdf(
        QStringLiteral("JHS 1"), {}, letterhead, {{false, QStringLiteral("Period 1"), QStringLiteral("8:00")}}));
    ASSERT_EQ(fetches.size(), 2u);
    const QByteArray png = pngOf(kSchoolLogo);
    std::thread([&fetches, png] {
        for (const auto &fetch : fetches) {
            fetch->addResult(png);
            fetch->finish();
        }
    }).join();
    EXPECT_EQ(await(logoFinishedOn), QThread::currentThread());
    EXPECT_EQ(await(pdfFinishedOn), QThread::currentThread());
}
