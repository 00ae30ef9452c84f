#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace lorvane {

class TopBar;

// The academics console of the administrator's portal: seven tabs, each page
// made when its tab is chosen and released when another is. Tabs whose pages do
// not exist yet show a plain note.
class AdminAcademicsScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminAcademicsScreen(QWidget *parent = nullptr);

    QTabBar *tabBar() const { return tabs_; }
    QWidget *currentPage() const { return page_; }

private:
    void follow();
    void showTab(int index);

    QVBoxLayout *layout_;
    QPointer<TopBar> topBar_;
    QTabBar *tabs_;
    QWidget *body_;
    QVBoxLayout *bodyLayout_;
    QPointer<QWidget> page_;
    QString schoolId_;
    bool followed_ = false;
};

}  // namespace lorvane
