#include "lib/utils/document_export/document_export.h"

#include "lib/utils/formats.h"
#include "lib/utils/money_rules.h"
#include "platform/core/futures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

namespace lorvane {

namespace {

const QString kProductName = QStringLiteral("Lorvane");
const QString kDash = QStringLiteral("—");

QString textField(const FirestoreDoc &doc, const QString &key)
{
    return doc.strOr(key);
}

}  // namespace

// ---------------------------------------------------------------------------
// Letterhead and grading scale

SchoolLetterhead SchoolLetterhead::fromDoc(const std::optional<FirestoreDoc> &school)
{
    SchoolLetterhead letterhead;
    if (!school)
        return letterhead;
    letterhead.name = school->strOr(QStringLiteral("name"), kProductName);
    letterhead.address = textField(*school, QStringLiteral("address"));
    letterhead.phone = textField(*school, QStringLiteral("phone"));
    letterhead.email = textField(*school, QStringLiteral("email"));
    letterhead.motto = textField(*school, QStringLiteral("motto"));
    letterhead.logoUrl = textField(*school, QStringLiteral("logoUrl"));
    return letterhead;
}

const QList<GradeLegendEntry> &gradeLegend(GradeCluster cluster)
{
    static const QList<GradeLegendEntry> preschool{
        {QStringLiteral("Excellent"), QStringLiteral("Excellent"), QStringLiteral("90–100")},
        {QStringLiteral("Good"), QStringLiteral("Good"), QStringLiteral("75–89")},
        {QStringLiteral("Satisfactory"), QStringLiteral("Satisfactory"), QStringLiteral("55–74")},
        {QStringLiteral("Needs Improvement"), QStringLiteral("Needs Improvement"), QStringLiteral("0–54")},
    };
    static const QList<GradeLegendEntry> lowerPrimary{
        {QStringLiteral("Level 4"), QStringLiteral("Highly Proficient"), QStringLiteral("80–100")},
        {QStringLiteral("Level 3"), QStringLiteral("Proficient"), QStringLiteral("65–79")},
        {QStringLiteral("Level 2"), QStringLiteral("Approaching Proficiency"), QStringLiteral("50–64")},
        {QStringLiteral("Level 1"), QStringLiteral("Developing"), QStringLiteral("0–49")},
    };
    static const QList<GradeLegendEntry> upperPrimary{
        {QStringLiteral("A"), QStringLiteral("Excellent"), QStringLiteral("80–100")},
        {QStringLiteral("B"), QStringLiteral("Very Good"), QStringLiteral("70–79")},
        {QStringLiteral("C"), QStringLiteral("Good"), QStringLiteral("60–69")},
        {QStringLiteral("D"), QStringLiteral("Credit"), QStringLiteral("50–59")},
        {QStringLiteral("F"), QStringLiteral("Fail"), QStringLiteral("0–49")},
    };
    static const QList<GradeLegendEntry> jhs{
        {QStringLiteral("1"), QStringLiteral("Excellent"), QStringLiteral("90–100")},
        {QStringLiteral("2"), QStringLiteral("Very Good"), QStringLiteral("80–89")},
        {QStringLiteral("3"), QStringLiteral("Good"), QStringLiteral("70–79")},
        {QStringLiteral("4"), QStringLiteral("High Credit"), QStringLiteral("60–69")},
        {QStringLiteral("5"), QStringLiteral("Credit"), QStringLiteral("55–59")},
        {QStringLiteral("6"), QStringLiteral("High Pass"), QStringLiteral("50–54")},
        {QStringLiteral("7"), QStringLiteral("Pass"), QStringLiteral("45–49")},
        {QStringLiteral("8"), QStringLiteral("Weak Pass"), QStringLiteral("40–44")},
        {QStringLiteral("9"), QStringLiteral("Fail"), QStringLiteral("0–39")},
    };
    switch (cluster) {
    case GradeCluster::preschool:
        return preschool;
    case GradeCluster::lowerPrimary:
        return lowerPrimary;
    case GradeCluster::jhs:
        return jhs;
    case GradeCluster::upperPrimary:
        break;
    }
    return upperPrimary;
}

// ---------------------------------------------------------------------------
// Money and dates

QString DocumentExport::fmtGhsPdf(std::optional<double> amount)
{
    // A document prints a figure it cannot read as nothing owed, never "GHS —".
    if (!amount || !std::isfinite(*amount))
        return QStringLiteral("GHS 0.00");
    // A tiny negative rest of a subtraction rounds to zero and must not print
    // as "-0.00" on a bill.
    const QString text = money::ghs(*amount);
    return text == QStringLiteral("GHS -0.00") ? QStringLiteral("GHS 0.00") : text;
}

namespace {

QString numToWords(quint64 n)
{
    static const std::array<const char *, 20> ones{
        "Zero",    "One",     "Two",       "Three",    "Four",     "Five",    "Six",
        "Seven",   "Eight",   "Nine",      "Ten",      "Eleven",   "Twelve",  "Thirteen",
        "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
    static const std::array<const char *, 10> tens{"",      "",      "Twenty",  "Thirty", "Forty",
                                                   "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
    if (n < 20)
        return QString::fromLatin1(ones[n]);
    if (n < 100) {
        QString words = QString::fromLatin1(tens[n / 10]);
        if (n % 10 != 0)
            words += u' ' + QString::fromLatin1(ones[n % 10]);
        return words;
    }
    auto compose = [](quint64 head, const char *unit, quint64 rest) {
        QString words = numToWords(head) + u' ' + QString::fromLatin1(unit);
        if (rest != 0)
            words += u' ' + numToWords(rest);
        return words;
    };
    if (n < 1000)
        return compose(n / 100, "Hundred", n % 100);
    if (n < 1'000'000)
        return compose(n / 1000, "Thousand", n % 1000);
    return compose(n / 1'000'000, "Million", n % 1'000'000);
}

}  // namespace

QString DocumentExport::amountInWords(double amount)
{
    if (!std::isfinite(amount))
        amount = 0;
    // The system never stores a negative payment; should one reach a receipt,
    // its size is worded after "Minus" rather than printed as nonsense.
    const bool negative = amount < 0;
    amount = std::fabs(amount);
    constexpr double kLargest = 9.0e15;  // whole cedis still exact in a double
    amount = std::min(amount, kLargest);

    quint64 cedis = quint64(std::floor(amount));
    quint64 pesewas = quint64(formats::roundToInteger((amount - double(cedis)) * 100));
    // 12.996 has 99.6 pesewas, which round up to a whole cedi; "and One Hundred
    // Pesewas" beside a figure of GHS 13.00 would contradict the document.
    if (pesewas >= 100) {
        cedis += 1;
        pesewas -= 100;
    }

    QString text = negative ? QStringLiteral("Minus ") : QString();
    text += cedis == 0 ? QStringLiteral("Zero") : numToWords(cedis);
    text += QStringLiteral(" Ghana Cedi");
    if (cedis != 1)
        text += u's';
    if (pesewas > 0) {
        text += QStringLiteral(" and ") + numToWords(pesewas) + QStringLiteral(" Pesewa");
        if (pesewas != 1)
            text += u's';
    }
    text += QStringLiteral(" Only");
    return text;
}

QString DocumentExport::fmtDate(const std::optional<QDateTime> &moment)
{
    if (!moment || !moment->isValid())
        return kDash;
    return formats::dayMonthYear(moment->toLocalTime());
}

QString DocumentExport::fmtDateTime(const QDateTime &moment)
{
    const QDateTime local = moment.toLocalTime();
    // QTime::toString writes digits the same in every locale.
    return formats::dayMonthYear(local) + u' ' + local.time().toString(QStringLiteral("HH:mm"));
}

QString DocumentExport::paymentMethodLabel(const std::optional<QString> &method)
{
    if (!method)
        return kDash;
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("mobile_money"), QStringLiteral("Mobile Money")},
        {QStringLiteral("cash"), QStringLiteral("Cash")},
        {QStringLiteral("bank_transfer"), QStringLiteral("Bank Transfer")},
        {QStringLiteral("cheque"), QStringLiteral("Cheque")},
    };
    for (const auto &[key, label] : labels) {
        if (key == *method)
            return label;
    }
    return *method;
}

// ---------------------------------------------------------------------------
// Fonts

namespace {

std::mutex fontMutex;
QString fontOverrideDir;
QString loadedFamily;
bool fontsTried = false;
// Application font ids by file path. Adding a font rebuilds the process-wide
// font database, while the worker threads that already wrote documents keep
// their cached fonts: a face reached through a stale and a fresh entry (the
// shipped copy beside a system copy of the same family) would be embedded in
// one document twice. So each file is added once per process.
std::map<QString, int> registeredFontFiles;

int registerFontFile(const QString &path)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    if (const auto it = registeredFontFiles.find(key); it != registeredFontFiles.end())
        return it->second;
    const int id = QFontDatabase::addApplicationFont(key);
    if (id >= 0)  // a failed attempt is tried again
        registeredFontFiles.emplace(key, id);
    return id;
}

const QStringList kFontFiles{
    QStringLiteral("LiberationSans-Regular.ttf"),
    QStringLiteral("LiberationSans-Bold.ttf"),
    QStringLiteral("LiberationSans-Italic.ttf"),
    QStringLiteral("LiberationSans-BoldItalic.ttf"),
};

// The folder of the module this code is linked into: data/ for the application
// library, the executable's folder for a test or benchmark.
QString moduleDir()
{
#ifdef Q_OS_UNIX
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&moduleDir), &info) != 0 && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QString();
}

QStringList fontDirectories()
{
    QStringList dirs;
    if (!fontOverrideDir.isEmpty())
        dirs << fontOverrideDir;
    const QString module = moduleDir();
    if (!module.isEmpty())
        dirs << module + QStringLiteral("/fonts") << module + QStringLiteral("/data/fonts");
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/data/fonts");
    // Debian's own copy, for a build that has not shipped the files yet.
    dirs << QStringLiteral("/usr/share/fonts/truetype/liberation2");
    return dirs;
}

}  // namespace

void DocumentExport::setFontDirectory(const QString &directory)
{
    std::lock_guard lock(fontMutex);
    fontOverrideDir = directory;
    fontsTried = false;
}

QString DocumentExport::fontFamily()
{
    std::lock_guard lock(fontMutex);
    if (!fontsTried) {
        fontsTried = true;
        for (const QString &dir : fontDirectories()) {
            if (!QFileInfo::exists(dir + u'/' + kFontFiles.first()))
                continue;
            for (const QString &file : kFontFiles) {
                const int id = registerFontFile(dir + u'/' + file);
                if (id >= 0 && loadedFamily.isEmpty())
                    loadedFamily = QFontDatabase::applicationFontFamilies(id).value(0);
            }
            if (!loadedFamily.isEmpty())
                break;
        }
    }
    // Without the files the name still asks the system for the same metrics.
    return loadedFamily.isEmpty() ? QStringLiteral("Liberation Sans") : loadedFamily;
}

// ---------------------------------------------------------------------------
// Logo

namespace {

std::mutex fetcherMutex;
LogoFetcher customFetcher;

LogoFetcher currentFetcher()
{
    std::lock_guard lock(fetcherMutex);
    return customFetcher ? customFetcher : LogoFetcher(&DocumentExport::networkFetch);
}

// About 290 dots per inch at the letterhead's 40 points: crisp in print, while a
// camera-sized upload does not bloat every document.
constexpr int kLogoMaxPixels = 160;

QImage printable(QImage image)
{
    if (image.width() > kLogoMaxPixels || image.height() > kLogoMaxPixels)
        image = image.scaled(kLogoMaxPixels, kLogoMaxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The logo always sits on the white disc of the letterhead: flattened onto
    // white it looks the same and the PDF needs no separate transparency mask.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    return image;
}

// A downloaded logo, decoded and made printable once for the same bytes: the
// cards of a class each fetch their school's logo, and decoding and scaling a
// large upload took most of a card's time. Known by the bytes themselves, so a
// logo the school has since changed is decoded afresh.
QImage printableFrom(const QByteArray &data)
{
    struct Known {
        QByteArray data;
        QImage image;
    };
    static std::mutex mutex;
    static std::vector<Known> known;
    {
        std::lock_guard lock(mutex);
        for (const Known &k : known) {
            if (k.data == data)
                return k.image;
        }
    }
    QImage image = QImage::fromData(data);
    if (image.isNull())
        return image;
    image = printable(std::move(image));
    std::lock_guard lock(mutex);
    // A run prints under a handful of logos; the oldest goes when another comes.
    if (known.size() >= 4)
        known.erase(known.begin());
    known.push_back({data, image});
    return image;
}

}  // namespace

void DocumentExport::setLogoFetcher(LogoFetcher fetcher)
{
    std::lock_guard lock(fetcherMutex);
    customFetcher = std::move(fetcher);
}

QFuture<QByteArray> DocumentExport::networkFetch(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty()) {
        return QtFuture::makeExceptionalFuture<QByteArray>(
            std::make_exception_ptr(std::runtime_error("unsupported logo address")));
    }

    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();

    auto *manager = new QNetworkAccessManager();
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(DocumentExport::logoFetchTimeoutMs);
    QNetworkReply *reply = manager->get(request);
    // The whole exchange, not only a silence, is bounded.
    QTimer::singleShot(DocumentExport::logoFetchTimeoutMs, Qt::PreciseTimer, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, manager, [promise, reply, manager] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            promise->addResult(reply->readAll());
        } else {
            promise->setException(std::make_exception_ptr(std::runtime_error("logo download failed")));
        }
        promise->finish();
        manager->deleteLater();
    });
    return future;
}

QImage DocumentExport::defaultLogo()
{
    // Decoded once; a failed attempt (say, before the resources were registered)
    // is not remembered.
    static std::mutex mutex;
    static QImage image;
    std::lock_guard lock(mutex);
    if (image.isNull()) {
        const QImage decoded(QStringLiteral(":/lorvane/assets/images/logo.png"));
        if (!decoded.isNull())
            image = printable(decoded);
    }
    return image;
}

QFuture<QImage> DocumentExport::logo(const SchoolLetterhead &letterhead)
{
    auto fallback = [] {
        const QImage image = defaultLogo();
        if (image.isNull()) {
            throw std::runtime_error("the default logo assets/images/logo.png could not be loaded");
        }
        return image;
    };

    if (letterhead.logoUrl.isEmpty()) {
        try {
            return QtFuture::makeReadyFuture(fallback());
        } catch (...) {
            return QtFuture::makeExceptionalFuture<QImage>(std::current_exception());
        }
    }

    // Finished on this thread whichever thread settles it, as every future a
    // caller attaches to at once must be (see HomePromise).
    struct Pending {
        HomePromise<QImage> promise;
        std::atomic_bool settled{false};
    };
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<QImage> result = pending->promise.future();

    // Whichever comes first settles the logo: the download, its failure, or the limit.
    auto settle = [pending, fallback](QImage image) {
        if (pending->settled.exchange(true))
            return;
        if (image.isNull()) {
            try {
                image = fallback();
            } catch (...) {
                pending->promise.setException(std::current_exception());
                pending->promise.finish();
                return;
            }
        }
        pending->promise.addResult(std::move(image));
        pending->promise.finish();
    };

    QFuture<QByteArray> bytes;
    try {
        bytes = currentFetcher()(letterhead.logoUrl);
    } catch (...) {
        settle(QImage());
        return result;
    }
    QTimer::singleShot(logoFetchTimeoutMs, Qt::PreciseTimer, [settle] { settle(QImage()); });
    // Without a context: decoding runs where the download finished, off the UI
    // thread when the fetcher answers from another, and touches only this logo's
    // own promise (settled once, through the atomic flag) and the default logo's
    // locked cache.
    // One continuation for both outcomes: a second one attached to the first's
    // future could meet the fetcher's thread finishing it.
    bytes.then(QtFuture::Launch::Sync, [settle](QFuture<QByteArray> fetched) {
        QImage image;
        try {
            fetched.waitForFinished();
            if (fetched.resultCount() > 0)
                image = printableFrom(fetched.result());
        } catch (...) {
        }
        settle(std::move(image));
    });
    return result;
}

}  // namespace lorvane
