// Replays the fuzz corpus and the fixtures through both readers, then a
// bounded, seeded run of mutations of them, so every build exercises the
// readers against broken input even where libFuzzer is not available.

#include "fuzz_inputs.h"
#include "support/test_support.h"
#include "xlsx_builder.h"

#include <gtest/gtest.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <random>

namespace lorvane::test {
namespace {

// Bytes that mean something to the readers: quotes, markup, separators, line ends.
constexpr char kInteresting[] = "\"<>&,\r\n\0\xff\x80/;=";

QList<QByteArray> seeds(const QString &suffix)
{
    QList<QByteArray> out;
    const QString base = sourceDir() + QStringLiteral("/tests/lib/spreadsheet/");
    for (const QString &folder : {QStringLiteral("corpus"), QStringLiteral("fixtures")}) {
        QDir dir(base + folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.") + suffix}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                out.append(file.readAll());
        }
    }
    return out;
}

XlsxParts unzip(const QByteArray &bytes)
{
    XlsxParts parts;
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return parts;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (file.open(QIODevice::ReadOnly))
            parts.append({zip.getCurrentFileName(), file.readAll()});
    }
    return parts;
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : random_(seed) {}

    QByteArray mutate(QByteArray bytes, const QByteArray &donor)
    {
        const int steps = 1 + pick(4);
        for (int s = 0; s < steps; ++s) {
            const qsizetype at = bytes.isEmpty() ? 0 : pick(int(bytes.size()));
            switch (pick(7)) {
            case 0:  // flip a bit
                if (!bytes.isEmpty())
                    bytes[at] = char(bytes[at] ^ (1 << pick(8)));
                break;
            case 1:  // an interesting byte
                if (!bytes.isEmpty())
                    bytes[at] = kInteresting[pick(int(sizeof kInteresting) - 1)];
                break;
            case 2:  // drop a run
                bytes.remove(at, 1 + pick(16));
                break;
            case 3:  // duplicate a run
                bytes.insert(at, bytes.mid(at, 1 + pick(64)));
                break;
            case 4:  // cut the end off
                bytes.truncate(at);
                break;
            case 5:  // splice in part of another input
                if (!donor.isEmpty()) {
                    const qsizetype from = pick(int(donor.size()));
                    bytes.insert(at, donor.mid(from, 1 + pick(128)));
                }
                break;
            default:  // a token the XML and CSV grammars care about
                bytes.insert(at, QByteArrayList{"<!DOCTYPE x [<!ENTITY e \"ee\">]>", "&e;", "<row r=\"0\">",
                                                "<c r=\"ZZZZ9\" t=\"s\"><v>99999</v></c>", "\"\"", "\"", "_x0000_",
                                                "<v>1e308</v>", "t=\"d\"", "</sheetData>"}[pick(10)]);
                break;
            }
        }
        return bytes;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::mt19937 random_;
};

void feed(void (*target)(const uint8_t *, size_t), const QByteArray &bytes)
{
    target(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

TEST(ReaderFuzzReplay, CsvSurvivesTheCorpusAndItsMutations)
{
    const QList<QByteArray> inputs = seeds(QStringLiteral("csv"));
    ASSERT_FALSE(inputs.isEmpty());
    Mutator mutator(20261214);
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        feed(&fuzzCsv, inputs[i]);
        for (int n = 0; n < 400; ++n)
            feed(&fuzzCsv, mutator.mutate(inputs[i], inputs[(i + 1) % inputs.size()]));
    }
}

TEST(ReaderFuzzReplay, XlsxSurvivesTheCorpusAndItsMutations)
{
    const QList<QByteArray> inputs = seeds(QStringLiteral("xlsx"));
    ASSERT_FALSE(inputs.isEmpty());
    Mutator mutator(1214);
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        feed(&fuzzXlsx, inputs[i]);
        // The archive itself, broken anywhere.
        for (int n = 0; n < 150; ++n)
            feed(&fuzzXlsx, mutator.mutate(inputs[i], {}));
        // A sound archive around broken parts, so the XML reading is reached.
        const XlsxParts parts = unzip(inputs[i]);
        ASSERT_FALSE(parts.isEmpty());
        for (int n = 0; n < 150; ++n) {
            XlsxParts broken = parts;
            auto &[name, content] = broken[(n * 7 + i) % broken.size()];
            content = mutator.mutate(content, parts[n % parts.size()].second);
            feed(&fuzzXlsx, zipParts(broken));
        }
    }
}

}  // namespace
}  // namespace lorvane::test
