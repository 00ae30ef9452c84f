#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lorvane"));
    QApplication::setOrganizationName(QStringLiteral("Lorvane"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lorvane v1.0.0+1"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return app.exec() == 0 ? 0 : 1;
}
