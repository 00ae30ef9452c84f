/*
 * Checks how an application library is hosted. ViewController::create loads the library that a
 * Project names and finds its entry, which runs later from the event loop; plug-ins and frame
 * callbacks are reached through the controller's engine. Because the start, frames and failures
 * arrive as events, tests first set their handlers and then let events run with waitUntil or
 * processEvents. EngineTest opens the same library itself to read the counters kept there, and
 * resets them before each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/engine/display.h"
#include "platform/engine/engine.h"
#include "platform/engine/plugin_registrar.h"
#include "platform/engine/project.h"
#include "platform/engine/view_controller.h"
#include "support/test_support.h"

using lorvane::engine::Engine;
using lorvane::engine::Project;
using lorvane::engine::ViewController;
using lorvane::test::processEvents;
using lorvane::test::waitUntil;

namespace probe {

class Greeter
{
public:
    // Lookups that give no name, as in plugin<probe::Greeter>(), find the registrar called
    // "greeter", the name held here.
    static constexpr char registrationName[] = "greeter";
    virtual ~Greeter() = default;
    virtual QString greet() const = 0;
};

}  // namespace probe

// Lets qobject_cast work with the interface. The macro specialises templates at global scope, so
// it stands outside the namespace, and it must come before the class that lists the interface in
// Q_INTERFACES.
Q_DECLARE_INTERFACE(probe::Greeter, "org.lorvane.test.Greeter/1")

namespace probe {

// QObject has to be the first base for moc. As the class is declared in a source file, its
// generated code comes in through the .moc include at the end.
class HelloGreeter : public QObject, public Greeter
{
    Q_OBJECT
    Q_INTERFACES(probe::Greeter)

public:
    QString greet() const override { return QStringLiteral("hello"); }
};

}  // namespace probe

namespace {

// Leaves the other fields at their defaults; with no entry point named, the engine looks for its
// default entry.
Project projectFor(const QString &library)
{
    Project project;
    project.applicationLibrary = library;
    return project;
}

// The test app's bookkeeping, reached through the engine's own loaded copy.
struct TestApp {
    QLibrary library{QStringLiteral(LORVANE_TEST_APP_LIBRARY)};
    int calls()
    {
        // resolve returns an untyped function pointer, so the signature in the cast has to match
        // the one the library exports.
        return reinterpret_cast<int (*)()>(library.resolve("lorvane_test_app_calls"))();
    }
    bool sawProbe()
    {
        return reinterpret_cast<bool (*)()>(library.resolve("lorvane_test_app_saw_probe"))();
    }
    void reset() { reinterpret_cast<void (*)()>(library.resolve("lorvane_test_app_reset"))(); }
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable belongs to the whole process, so it is cleared before and after a test to
        // keep one test's exit code out of the next.
        qunsetenv("LORVANE_TEST_APP_EXIT_CODE");
        ASSERT_TRUE(app.library.load()) << qPrintable(app.library.errorString());
        // Destroying a QLibrary does not unload it, so counts from an earlier test can still be
        // there.
        app.reset();
    }
    void TearDown() override { qunsetenv("LORVANE_TEST_APP_EXIT_CODE"); }

    std::unique_ptr<ViewController> start()
    {
        QString error;
        auto controller = ViewController::create(QSize(640, 480),
                                                 projectFor(QStringLiteral(LORVANE_TEST_APP_LIBRARY)),
                                                 &error);
        // This check records a failure but does not stop the test, so callers assert on the
        // returned controller before using it.
        EXPECT_TRUE(controller) << qPrintable(error);
        return controller;
    }

    TestApp app;
};

TEST(EngineStart, FailsCleanlyWithoutAUsableLibrary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notALibrary = dir.filePath(QStringLiteral("app.so"));
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a shared object");
    file.close();

    const struct {
        const char *what;
        QString library;
        const char *reason;
    } cases[] = {
        {"missing file", dir.filePath(QStringLiteral("missing/app.so")), "not found"},
        {"no path at all", QString(), "not found"},
        {"a folder", dir.path(), "not found"},
        {"not a shared object", notALibrary, "could not be loaded"},
        {"no entry", QStringLiteral(LORVANE_TEST_NO_ENTRY_LIBRARY), "has no entry lorvane_app_main"},
    };
    for (const auto &c : cases) {
        QString error;
        auto controller = ViewController::create(QSize(100, 100), projectFor(c.library), &error);
        EXPECT_FALSE(controller) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << qPrintable(error);
    }
}

TEST_F(EngineTest, NamedEntryPointIsResolvedInsteadOfTheDefault)
{
    Project project = projectFor(QStringLiteral(LORVANE_TEST_APP_LIBRARY));
    project.entryPoint = QStringLiteral("lorvane_test_app_named_entry");
    // Passes no error pointer, which create accepts. The controller is dropped at once, as finding
    // the entry is the point here, not running it.
    EXPECT_TRUE(ViewController::create(QSize(10, 10), project));
    project.entryPoint = QStringLiteral("no_such_entry");
    QString error;
    EXPECT_FALSE(ViewController::create(QSize(10, 10), project, &error));
    EXPECT_TRUE(error.contains(QLatin1String("no_such_entry")));
}

TEST_F(EngineTest, EntryRunsOnceFromTheEventLoopAfterPluginsAreRegistered)
{
    auto controller = start();
    ASSERT_TRUE(controller);
    EXPECT_EQ(app.calls(), 0) << "the entry must wait for the host to register the plug-ins";

    // The plug-in is added after create but before events run; the entry must find it there when
    // it starts.
    controller->engine()->registrarForPlugin(QStringLiteral("probe"))->setInstance(new QObject);
    ASSERT_TRUE(waitUntil([&] { return app.calls() > 0; }));
    // Gives a second run of the entry the chance to happen, so that the count of 1 means
    // something.
    processEvents();
    EXPECT_EQ(app.calls(), 1);
    EXPECT_TRUE(app.sawProbe());
    auto *label = controller->view()->findChild<QLabel *>(QStringLiteral("testAppLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Test app"));
}

TEST_F(EngineTest, RegistrarsAreFoundByNameAndThroughTheirInterface)
{
    auto controller = start();
    ASSERT_TRUE(controller);
    Engine *engine = controller->engine();

    auto *greeter = engine->registrarForPlugin(QStringLiteral("greeter"));
    EXPECT_EQ(engine->registrarForPlugin(QStringLiteral("greeter")), greeter);
    EXPECT_EQ(greeter->view(), controller->view());
    engine->registrarForPlugin(QStringLiteral("reserved"));
    engine->registrarForPlugin(QStringLiteral("other"))->setInstance(new QObject);
    // Names appear in the order they were first asked for. Asking for "greeter" twice adds it
    // once, and "reserved" is listed although it never gets an instance.
    EXPECT_EQ(engine->pluginNames(),
              (QStringList{QStringLiteral("greeter"), QStringLiteral("reserved"),
                           QStringLiteral("other")}));

    EXPECT_EQ(engine->plugin<probe::Greeter>(), nullptr) << "no instance yet";
    auto *first = new probe::HelloGreeter;
    greeter->setInstance(first);
    ASSERT_NE(engine->plugin<probe::Greeter>(), nullptr);
    EXPECT_EQ(engine->plugin<probe::Greeter>()->greet(), QStringLiteral("hello"));
    EXPECT_EQ(engine->plugin<probe::Greeter>(u"greeter"), engine->plugin<probe::Greeter>());

    // Null answers both for a registrar without an instance and for a name nobody registered.
    EXPECT_EQ(engine->pluginInstance(u"reserved"), nullptr);
    EXPECT_EQ(engine->pluginInstance(u"unknown"), nullptr);
    EXPECT_NE(engine->pluginInstance(u"other"), nullptr);
    // Here an instance exists, but it does not implement the interface, so the typed lookup gives
    // null where the untyped one succeeds.
    EXPECT_EQ(engine->plugin<probe::Greeter>(u"other"), nullptr) << "wrong interface";

    // QPointer turns null when its object is destroyed, which shows that setting a new instance
    // deletes the old one.
    QPointer<QObject> replaced(first);
    greeter->setInstance(new probe::HelloGreeter);
    EXPECT_TRUE(replaced.isNull()) << "the registrar owns its instance";
}

TEST_F(EngineTest, FirstFrameCallbackFiresOnceAfterTheApplicationHasBuiltItsView)
{
    auto controller = start();
    ASSERT_TRUE(controller);
    int fired = 0;
    bool labelPresent = false;
    // Set before the entry has run, so the callback could fire on an empty view if frames did not
    // wait for the application.
    controller->engine()->setNextFrameCallback([&] {
        ++fired;
        labelPresent = controller->view()->findChild<QLabel *>(QStringLiteral("testAppLabel"));
    });
    controller->forceRedraw();
    controller->forceRedraw();  // coalesced with the first request
    ASSERT_TRUE(waitUntil([&] { return fired > 0; }));
    EXPECT_TRUE(labelPresent) << "the first frame must not be empty";

    // The callback was used up by the first frame, so a further redraw must leave the count at 1
    // until a new callback is set.
    controller->forceRedraw();
    processEvents();
    processEvents();
    EXPECT_EQ(fired, 1);

    int later = 0;
    controller->engine()->setNextFrameCallback([&] { ++later; });
    controller->forceRedraw();
    ASSERT_TRUE(waitUntil([&] { return later > 0; }));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(later, 1);
}

TEST_F(EngineTest, AVisibleViewReportsItsPaintedFrame)
{
    auto controller = start();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitUntil([&] { return app.calls() > 0; }));
    controller->view()->show();
    int fired = 0;
    controller->engine()->setNextFrameCallback([&] { ++fired; });
    controller->forceRedraw();
    ASSERT_TRUE(waitUntil([&] { return fired > 0; }));
    // repaint draws at once, so this is a second real frame, and it must not fire the spent
    // callback again.
    controller->view()->repaint();
    processEvents();
    EXPECT_EQ(fired, 1);
}

TEST_F(EngineTest, FailingEntryIsReportedAndDrawsNoFrame)
{
    // Must be set before events run, since that is when the entry starts and can return this code.
    qputenv("LORVANE_TEST_APP_EXIT_CODE", "3");
    auto controller = start();
    ASSERT_TRUE(controller);
    QString reason;
    bool frame = false;
    // Setting the handler after create is early enough, because the entry has not run yet.
    controller->setStartFailureHandler([&](const QString &why) { reason = why; });
    controller->engine()->setNextFrameCallback([&] { frame = true; });
    controller->forceRedraw();
    ASSERT_TRUE(waitUntil([&] { return !reason.isEmpty(); }));
    // Lets the requested redraw through if it is still pending, so that a frame wrongly drawn
    // after the failure would be seen.
    processEvents();
    EXPECT_TRUE(reason.contains(QLatin1String("code 3"))) << qPrintable(reason);
    EXPECT_FALSE(frame);
}

TEST_F(EngineTest, ReleasingTheControllerDestroysTheViewAndThePlugins)
{
    auto controller = start();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitUntil([&] { return app.calls() > 0; }));
    // Both guards only watch their objects. The controller owns the view and the registrar the
    // plug-in, so the single reset must destroy both.
    QPointer<QWidget> view(controller->view());
    QPointer<QObject> plugin(new QObject);
    controller->engine()->registrarForPlugin(QStringLiteral("p"))->setInstance(plugin);
    controller.reset();
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(plugin.isNull());
}

TEST_F(EngineTest, ReloadingFontsKeepsTheViewDrawing)
{
    auto controller = start();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitUntil([&] { return app.calls() > 0; }));
    bool frame = false;
    controller->engine()->setNextFrameCallback([&] { frame = true; });
    // No redraw is asked for here: reloading the fonts must bring about the frame by itself.
    controller->engine()->reloadSystemFonts();
    EXPECT_TRUE(waitUntil([&] { return frame; }));
}

TEST(EngineProject, DataFolderIsResolvedBesideTheProgram)
{
    // Relative folders are taken from the program's own directory, not the working directory,
    // which depends on where the program was started.
    const QDir programDir(QCoreApplication::applicationDirPath());
    const Project project = Project::fromFolder(QStringLiteral("data"));
    EXPECT_EQ(project.dataDirectory, programDir.absoluteFilePath(QStringLiteral("data")));
    EXPECT_EQ(project.applicationLibrary,
              programDir.absoluteFilePath(QStringLiteral("data/app.so")));
    EXPECT_EQ(project.assetsDirectory, programDir.absoluteFilePath(QStringLiteral("data/assets")));
    EXPECT_TRUE(project.entryPoint.isEmpty());
    EXPECT_TRUE(project.arguments.isEmpty());

    // An absolute folder is used as it is, without the program's directory in front.
    EXPECT_EQ(Project::fromFolder(QStringLiteral("/opt/lorvane/data")).applicationLibrary,
              QStringLiteral("/opt/lorvane/data/app.so"));
}

TEST(EngineDisplay, MonitorDpiFollowsTheScreenScale)
{
    // The off-screen platform runs at 100%.
    EXPECT_EQ(lorvane::engine::monitorDpi(), 96);
}

}  // namespace

#include "engine_test.moc"
