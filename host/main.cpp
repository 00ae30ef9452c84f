#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "host/cloud_plugins.h"
#include "host/common/host_rules.h"
#include "host/host_window.h"
#include "host/plugin_registration.h"
#include "platform/engine/project.h"

namespace {

// Test hooks, inert unless set: report the first frame on stdout, and close
// the window right after it, so a headless run can prove a full start and a
// normal close.
bool hookEnabled(const char *name)
{
    return qEnvironmentVariableIntValue(name) == 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lorvane"));
    QApplication::setOrganizationName(QStringLiteral("Lorvane"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0+1"));

    lorvane::engine::Project project = lorvane::engine::Project::fromFolder(QString::fromLatin1(lorvane::host::kDataFolder));
    project.arguments = QApplication::arguments().mid(1);
    // Embedded unless a school server is named; the plug-ins registered next
    // follow this choice.
    lorvane::host::useServer(lorvane::host::serverChoice(project.arguments));

    lorvane::host::HostWindow window(project, lorvane::host::userDataDirectory());
    const lorvane::host::Placement placement = lorvane::host::kMainWindowPlacement;
    if (!window.open(QString::fromUtf8(lorvane::host::kWindowTitle), QPoint(placement.x, placement.y),
                     QSize(placement.width, placement.height)))
        return lorvane::host::kExitOpenFailed;

    bool startFailed = false;
    QObject::connect(&window, &lorvane::host::HostWindow::startFailed, &app, [&] {
        // The window was never shown, so closing it would not end the loop.
        startFailed = true;
        window.close();
        QApplication::exit(lorvane::host::kExitOpenFailed);
    });
    const bool reportFirstFrame = hookEnabled("LORVANE_TEST_REPORT_FIRST_FRAME");
    const bool closeAfterFirstFrame = hookEnabled("LORVANE_TEST_CLOSE_AFTER_FIRST_FRAME");
    QObject::connect(&window, &lorvane::host::HostWindow::firstFrameShown, &window, [&] {
        if (reportFirstFrame) {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
        }
        if (closeAfterFirstFrame)
            QTimer::singleShot(0, &window, &QWidget::close);
    });

    // The loop ends when the last window closes; its code is not used.
    QApplication::exec();
    return startFailed ? lorvane::host::kExitOpenFailed : lorvane::host::kExitAfterClose;
}
