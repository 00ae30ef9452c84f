/*
 * Drives DesktopSharing with callbacks in place of the save dialog, the folder dialog and the step
 * that shows the result. A test sets the answers on a FakeDesktop, awaits a share and then checks
 * the status, the files on disk and what was revealed. The default save folder and the cleaning of
 * offered file names are tested directly as free functions.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include "platform/plugins/sharing/desktop_sharing.h"
#include "support/test_support.h"

using lorvane::sharing::DesktopSharing;
using lorvane::sharing::ShareResult;
using lorvane::sharing::ShareStatus;
using lorvane::test::await;

namespace {

QFuture<QString> answeredWith(const QString &value)
{
    QPromise<QString> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

// A file that is missing or cannot be opened reads as empty, so comparing with non-empty content
// also proves that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A desktop whose dialogs answeredWith with fixed choices and which records what
// it was asked to show.
struct FakeDesktop {
    // Both choices are read when a callback runs, not when sharing() is called, so a test can
    // change them between shares. An empty choice stands for a cancelled dialog.
    QString fileChoice;
    QString folderChoice;
    QString suggested;
    QList<QUrl> revealed;

    // The callbacks capture this object, so it must stay in place and outlive the sharing object.
    // The tests declare the desktop first for that reason.
    std::unique_ptr<DesktopSharing> sharing()
    {
        return std::make_unique<DesktopSharing>(
            [this](const QString &name) {
                suggested = name;
                return answeredWith(fileChoice);
            },
            [this] { return answeredWith(folderChoice); },
            [this](const QUrl &url) {
                revealed << url;
                return true;
            });
    }
};

}  // namespace

// A computer without a Downloads folder still offers a folder that exists.
TEST(Sharing, TheSaveDialogOpensInAFolderThatExists)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // On Linux, Qt finds the Downloads folder through HOME and a settings file under
    // XDG_CONFIG_HOME. Both are pointed into the temporary folder, or the real user's settings
    // could decide the answer.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    const QString bare = lorvane::sharing::defaultSaveFolder();
    // Created between the two calls, so the same home is asked once without the folder and once
    // with it.
    QDir(home.path()).mkpath(QStringLiteral("Downloads"));
    const QString withDownloads = lorvane::sharing::defaultSaveFolder();
    qputenv("HOME", oldHome);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    EXPECT_TRUE(QDir(bare).exists()) << bare.toStdString();
    // Canonical paths are compared because a temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(bare).canonicalPath(), QDir(home.path()).canonicalPath());
    EXPECT_EQ(QDir(withDownloads).canonicalPath(), QDir(home.filePath(QStringLiteral("Downloads"))).canonicalPath());
}

TEST(Sharing, GeneratedBytesAreSavedWhereTheUserChoseAndShown)
{
    QTemporaryDir dir;
    FakeDesktop desktop;
    desktop.fileChoice = dir.filePath(QStringLiteral("Receipt.pdf"));
    auto sharing = desktop.sharing();

    // The offered name carries folders on purpose: only Receipt.pdf may reach the dialog, while
    // the bytes go to the path the user chose.
    const ShareResult result = await(sharing->shareData("%PDF-bytes", QStringLiteral("../x/Receipt.pdf")));
    EXPECT_EQ(result.status, ShareStatus::success);
    EXPECT_EQ(result.savedPaths, QStringList{desktop.fileChoice});
    EXPECT_EQ(readAll(desktop.fileChoice), QByteArray("%PDF-bytes"));
    EXPECT_EQ(desktop.suggested, QStringLiteral("Receipt.pdf")) << "no folders in the offered name";
    // What is revealed is the folder that holds the saved file, not the file itself.
    EXPECT_EQ(desktop.revealed, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

TEST(Sharing, CancelledOrFailedSavesReportSoAndLeaveNothingBehind)
{
    QTemporaryDir dir;
    FakeDesktop desktop;
    auto sharing = desktop.sharing();

    desktop.fileChoice.clear();
    EXPECT_EQ(await(sharing->shareData("x", QStringLiteral("a.pdf"))).status, ShareStatus::dismissed);

    // A chosen path whose folder does not exist makes the write fail. That is reported as
    // unavailable with an error text, which keeps it apart from a cancelled dialog.
    desktop.fileChoice = dir.filePath(QStringLiteral("missing-folder/a.pdf"));
    const ShareResult failed = await(sharing->shareData("x", QStringLiteral("a.pdf")));
    EXPECT_EQ(failed.status, ShareStatus::unavailable);
    EXPECT_FALSE(failed.error.isEmpty());

    // Having nothing to share, or a source file that does not exist, also counts as unavailable
    // and not as dismissed.
    EXPECT_EQ(await(sharing->shareData({}, QStringLiteral("a.pdf"))).status, ShareStatus::unavailable);
    EXPECT_EQ(await(sharing->shareFiles({})).status, ShareStatus::unavailable);
    EXPECT_EQ(await(sharing->shareFiles({dir.filePath(QStringLiteral("nope.xlsx"))})).status,
              ShareStatus::unavailable);
    // The list gathers over all five shares above, so this one check shows that none of them
    // revealed a folder.
    EXPECT_TRUE(desktop.revealed.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

TEST(Sharing, FilesAreCopiedOneToAFileSeveralToAFolder)
{
    QTemporaryDir source;
    QTemporaryDir target;
    QStringList paths;
    // Each file contains its own name, so the content of a copy tells which source it came from.
    for (const char *name : {"Fees.xlsx", "Roster.xlsx"}) {
        const QString path = source.filePath(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
        paths << path;
    }
    FakeDesktop desktop;
    auto sharing = desktop.sharing();

    desktop.fileChoice = target.filePath(QStringLiteral("Renamed.xlsx"));
    // A single file goes through the save dialog: its own name is offered, but the user may save
    // it under another.
    ShareResult one = await(sharing->shareFiles({paths.first()}));
    EXPECT_EQ(one.status, ShareStatus::success);
    EXPECT_EQ(desktop.suggested, QStringLiteral("Fees.xlsx"));
    EXPECT_EQ(readAll(desktop.fileChoice), QByteArray("Fees.xlsx"));

    // Several files ask for a folder instead and keep their own names inside it.
    desktop.folderChoice = target.path();
    ShareResult several = await(sharing->shareFiles(paths));
    EXPECT_EQ(several.status, ShareStatus::success);
    EXPECT_EQ(readAll(target.filePath(QStringLiteral("Roster.xlsx"))), QByteArray("Roster.xlsx"));
    EXPECT_EQ(readAll(target.filePath(QStringLiteral("Fees.xlsx"))), QByteArray("Fees.xlsx"));

    // Saving a file onto itself keeps it intact.
    desktop.fileChoice = paths.first();
    // Opening the target for writing before the source is read would empty the file, as both are
    // the same one here.
    EXPECT_EQ(await(sharing->shareFiles({paths.first()})).status, ShareStatus::success);
    EXPECT_EQ(readAll(paths.first()), QByteArray("Fees.xlsx"));
}

TEST(Sharing, OfferedFileNamesStayInsideTheChosenFolder)
{
    // Only the part after the last slash is kept, so "../../etc/passwd" becomes "passwd". The
    // colon, star and question mark each turn into an underscore, and a leading dot is dropped.
    // For ".." nothing usable is left, so the name falls back to "document".
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"Timetable-JHS 1.pdf", "Timetable-JHS 1.pdf"},
        {"../../etc/passwd", "passwd"},
        {"Class 1/A.pdf", "A.pdf"},
        {"a:b*c?.pdf", "a_b_c_.pdf"},
        {".hidden", "hidden"},
        {"", "document"},
        {"..", "document"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lorvane::sharing::safeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
}
