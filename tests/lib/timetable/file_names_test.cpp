#include "lib/utils/file_names.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(SafeFileNamePart, MakesOutsideTextSafeForEveryFileSystem)
{
    const struct {
        const char *given;
        const char *expected;
    } cases[] = {
        {"Primary 1", "Primary 1"},
        {"JHS 1/A", "JHS 1_A"},
        {"..\\..\\Windows", "__._Windows"},
        {"../../etc/passwd", "__._etc_passwd"},
        {"..", "_"},
        {".hidden", "_hidden"},
        {"a..b", "a.b"},
        {"KG: 1 <B>?*|\"", "KG_ 1 _B_____"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"com1", "_com1"},
        {"LPT9.tar.gz", "_LPT9.tar.gz"},
        {"Console", "Console"},
        {"COM10", "COM10"},
        {"Class 1. ", "Class 1"},
        {"Tab\there\nnew\x7f", "Tab_here_new_"},
        {"   ", "_"},
        {"", "_"},
        {"Ama\xe2\x80\xae" "fdp.exe", "Ama_fdp.exe"},  // a right-to-left override cannot disguise the name
        {"Ɔdɔ Class", "Ɔdɔ Class"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safeFileNamePart(QString::fromUtf8(c.given)).toStdString(), c.expected) << c.given;
}

TEST(SafeFileNamePart, CutsByUtf8BytesWithoutSplittingACharacter)
{
    EXPECT_EQ(safeFileNamePart(QString(300, QLatin1Char('a'))).size(), 100);
    // Each "Ɔ" is two bytes of UTF-8 and each emoji four (two UTF-16 units).
    EXPECT_EQ(safeFileNamePart(QString(80, QChar(0x0186))).toUtf8().size(), 100);
    const QString emoji = QString::fromUtf8("😀");
    QString many;
    for (int i = 0; i < 30; ++i)
        many += emoji;
    const QString cut = safeFileNamePart(many, 10);
    EXPECT_EQ(cut, emoji + emoji);
    // A cut that ends in a dot or blank loses them, as Windows would.
    EXPECT_EQ(safeFileNamePart(QStringLiteral("abcd. efgh"), 6), QStringLiteral("abcd"));
}

// Saving a class's cards one after another keeps every card: each file is
// named by its kind, its person, class and term.
TEST(DocumentFileName, NamesAFileByItsPersonClassAndTerm)
{
    EXPECT_EQ(documentFileName(QStringLiteral("Report Card"),
                               {QStringLiteral("Ama Mensah"), QStringLiteral("ACB0020"), QStringLiteral("JHS 1"),
                                QStringLiteral("Term 1"), QStringLiteral("2026/2027")}),
              QStringLiteral("Report Card - Ama Mensah - ACB0020 - JHS 1 - Term 1 - 2026_2027.pdf"));
    EXPECT_NE(documentFileName(QStringLiteral("Report Card"), {QStringLiteral("Ama Mensah")}),
              documentFileName(QStringLiteral("Report Card"), {QStringLiteral("Kofi Boateng")}));
    EXPECT_EQ(documentFileName(QStringLiteral("Mini Statement"), {QStringLiteral("Yaw"), QString(), QStringLiteral(" ")}),
              QStringLiteral("Mini Statement - Yaw.pdf"));
    EXPECT_EQ(documentFileName(QStringLiteral("Account Letter"), {QStringLiteral("Basic 4/A"), QStringLiteral("CON")}),
              QStringLiteral("Account Letter - Basic 4_A - _CON.pdf"));
}

}  // namespace
}  // namespace lorvane
