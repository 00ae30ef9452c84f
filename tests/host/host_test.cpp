/*
 * Checks the host at two levels: as a separate process, and in this process through its window,
 * its plug-in registration and its data folder lookup. The process tests start the program through
 * runProgram(), which hands back the exit code and both output streams; where a test needs a
 * certain data/app.so, installProgram() first lays out a private copy. The tests in this process
 * name the library in a Project instead and let the event loop bring the first frame. Paths of the
 * program and the test libraries come in as macros.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "host/cloud_plugins.h"
#include "host/host_window.h"
#include "host/plugin_registration.h"
#include "platform/engine/engine.h"
#include "platform/engine/plugin_registrar.h"
#include "platform/engine/view_controller.h"
#include "platform/plugins/connectivity/connectivity_plugin.h"
#include "platform/plugins/file_selector/file_selector_plugin.h"
#include "platform/plugins/printing/printing_plugin.h"
#include "platform/plugins/sharing/sharing_plugin.h"
#include "platform/plugins/url_launcher/url_launcher_plugin.h"
#include "support/test_support.h"

using lorvane::test::waitUntil;

namespace {

// The defaults describe a program that never started: not finished, exit code -1, no output.
struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// Runs a copy of the program headless, with every folder it could write to
// inside `home`.
ProgramRun runProgram(const QString &program, const QString &home, bool closeAfterFirstFrame = true,
               const QStringList &extraEnvironment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LORVANE_DATA_DIR"), home + QStringLiteral("/data-dir"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    // Asks the program to print "first frame" on its standard output, the line the tests compare.
    env.insert(QStringLiteral("LORVANE_TEST_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    if (closeAfterFirstFrame)
        env.insert(QStringLiteral("LORVANE_TEST_CLOSE_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // Comes last, so an entry can replace one set above. The text is split at the first equals
    // sign: LORVANE_TEST_APP_EXIT_CODE=2 gives that name and the value 2, and later equals signs
    // would stay in the value.
    for (const QString &entry : extraEnvironment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(program, {});
    ProgramRun run;
    if (!process.waitForStarted(lorvane::test::kHangDeadlineMs))
        return run;
    run.finished = process.waitForFinished(lorvane::test::kHangDeadlineMs);
    if (!run.finished)
        process.kill();
    // An exit code means something only after a normal exit, so a crash is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// A copy of the program in its own folder, with `library` (if any) as its
// data/app.so.
QString installProgram(const QTemporaryDir &dir, const QString &library)
{
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin + QStringLiteral("/data"));
    const QString program = bin + QStringLiteral("/lorvane");
    // QFile::copy keeps the permissions, so the copy stays executable; it does not overwrite, so a
    // folder serves for one installation.
    EXPECT_TRUE(QFile::copy(QStringLiteral(LORVANE_HOST_PROGRAM), program));
    if (!library.isEmpty()) {
        EXPECT_TRUE(QFile::copy(library, bin + QStringLiteral("/data/app.so")));
    }
    return program;
}

TEST(HostProgram, StartsHeadlessReachesItsFirstFrameAndExitsZeroOnClose)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ProgramRun run = runProgram(QStringLiteral(LORVANE_HOST_PROGRAM), home.path());
    ASSERT_TRUE(run.finished) << qPrintable(run.err);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(run.out, QStringLiteral("first frame\n"));
}

TEST(HostProgram, ExitsOneWhenTheEngineCannotStart)
{
    // The program's own exit code is 1 in all three rows; in the last one the application returns
    // 2, and that number is expected only in the message.
    const struct {
        const char *what;
        QString library;
        QStringList environment;
        const char *message;
    } cases[] = {
        {"no app.so", QString(), {}, "data/app.so was not found"},
        {"app.so without entry", QStringLiteral(LORVANE_TEST_NO_ENTRY_LIBRARY), {},
         "has no entry lorvane_app_main"},
        {"entry refusing to start", QStringLiteral(LORVANE_TEST_APP_LIBRARY),
         {QStringLiteral("LORVANE_TEST_APP_EXIT_CODE=2")}, "failed with code 2"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString program = installProgram(dir, c.library);
        // Without the close hook: a failed start must end the program by itself.
        const ProgramRun run = runProgram(program, dir.path(), false, c.environment);
        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << c.what << qPrintable(run.err);
        EXPECT_FALSE(run.out.contains(QLatin1String("first frame"))) << c.what;
    }
}

// Runs from a private copy, so the library must be found in the data folder beside the program
// that was started.
TEST(HostProgram, StandInApplicationStartsFromItsOwnDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = installProgram(dir, QStringLiteral(LORVANE_TEST_APP_LIBRARY));
    const ProgramRun run = runProgram(program, dir.path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.err);
    EXPECT_EQ(run.out, QStringLiteral("first frame\n"));
}

lorvane::engine::Project testProject(const QString &library)
{
    lorvane::engine::Project project;
    project.applicationLibrary = library;
    return project;
}

// open() returns with the window still hidden; the first frame arrives later, through the event
// loop, and shows it.
TEST(HostWindow, StaysHiddenUntilTheFirstFrameThenShowsWithItsTitleAndPlace)
{
    QTemporaryDir home;
    lorvane::host::HostWindow window(testProject(QStringLiteral(LORVANE_TEST_APP_LIBRARY)),
                                     home.path());
    int shown = 0;
    QObject::connect(&window, &lorvane::host::HostWindow::firstFrameShown, [&] {
        ++shown;
    });
    ASSERT_TRUE(window.open(QStringLiteral("Lorvane v1.0.0+1"), QPoint(10, 10), QSize(1280, 720)));
    // Has to be checked before events run, since the frame could come with them.
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(waitUntil([&] { return shown > 0; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lorvane v1.0.0+1"));
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    ASSERT_NE(window.viewController(), nullptr);
    QWidget *view = window.viewController()->view();
    EXPECT_EQ(view->parentWidget(), &window);
    EXPECT_EQ(view->geometry(), window.rect()) << "the view fills the window";

    // The view must follow a new window size; events are processed so that a pending resize can
    // take effect.
    window.resize(900, 600);
    lorvane::test::processEvents();
    EXPECT_EQ(view->geometry(), window.rect());

    // Closing gives up the controller, so view, which came from it, is not used after this line.
    window.close();
    EXPECT_EQ(window.viewController(), nullptr) << "closing stops the engine";
    EXPECT_EQ(shown, 1);
}

// The library path points into an empty folder, so the start fails and open() reports it by its
// return value.
TEST(HostWindow, OpenFailsWithoutShowingAnythingWhenTheEngineCannotStart)
{
    QTemporaryDir home;
    lorvane::host::HostWindow window(testProject(home.filePath(QStringLiteral("app.so"))),
                                     home.path());
    EXPECT_FALSE(window.open(QStringLiteral("Lorvane v1.0.0+1"), QPoint(10, 10), QSize(1280, 720)));
    // Gives a delayed show() its chance before the window is checked.
    lorvane::test::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.viewController(), nullptr);
}

// Compares the names as a list, so a missing, extra or moved plug-in fails the test. No window is
// needed: a controller alone supplies the engine.
TEST(HostPlugins, NineAreRegisteredInTheirFixedOrder)
{
    QTemporaryDir home;
    auto controller = lorvane::engine::ViewController::create(
        QSize(100, 100), testProject(QStringLiteral(LORVANE_TEST_APP_LIBRARY)));
    ASSERT_TRUE(controller);
    lorvane::engine::Engine &engine = *controller->engine();
    lorvane::host::registerNativePlugins(engine, home.path());

    EXPECT_EQ(engine.pluginNames(),
              (QStringList{"cloud_database", "connectivity", "file_selector", "auth", "cloud_core",
                           "storage", "printing", "sharing", "url_launcher"}));
    EXPECT_NE(engine.plugin<lorvane::connectivity::ConnectivityPlugin>(), nullptr);
    EXPECT_NE(engine.plugin<lorvane::file_selector::FileSelectorPlugin>(), nullptr);
    EXPECT_NE(engine.plugin<lorvane::printing::PrintingPlugin>(), nullptr);
    EXPECT_NE(engine.plugin<lorvane::sharing::SharingPlugin>(), nullptr);
    EXPECT_NE(engine.plugin<lorvane::url_launcher::UrlLauncherPlugin>(), nullptr);
    // Each name answers with its own kind of plug-in only.
    EXPECT_EQ(engine.plugin<lorvane::sharing::SharingPlugin>(u"printing"), nullptr);
}

// Asks for the folder with the variable set and again after removing it, so a value remembered
// from the first call would fail the last check.
TEST(HostPaths, UserDataFolderCanBeRedirected)
{
    const QByteArray saved = qgetenv("LORVANE_DATA_DIR");
    qputenv("LORVANE_DATA_DIR", "/tmp/lorvane-elsewhere");
    EXPECT_EQ(lorvane::host::userDataDirectory(), QStringLiteral("/tmp/lorvane-elsewhere"));
    qunsetenv("LORVANE_DATA_DIR");
    EXPECT_FALSE(lorvane::host::userDataDirectory().isEmpty());
    EXPECT_NE(lorvane::host::userDataDirectory(), QStringLiteral("/tmp/lorvane-elsewhere"));
    // The variable is unset already, so it needs putting back only if it was set before.
    if (!saved.isNull())
        qputenv("LORVANE_DATA_DIR", saved);
}

}  // namespace
