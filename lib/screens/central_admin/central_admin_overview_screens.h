#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;
class QPushButton;

namespace lorvane {

class KpiCard;

namespace central_admin {
class CampusFeed;
}

// The portal's first screen: the organisation's name and kind, its campus and
// student totals, a way to the transfers and the list of its schools.
class CentralAdminDashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit CentralAdminDashboardScreen(std::function<void(int)> onNavigate, QWidget *parent = nullptr);

    static constexpr int kTransfersIndex = 2;

    // Opens both live queries afresh, as pulling the page down does.
    void reload();
    QString organisationName() const;
    QString organisationKind() const;
    QPushButton *viewTransfersButton() const { return viewTransfers_; }

private:
    void rebuild();

    std::function<void(int)> onNavigate_;
    central_admin::CampusFeed *feed_ = nullptr;
    QVBoxLayout *root_;
    QLabel *name_ = nullptr;
    QLabel *kind_ = nullptr;
    QPushButton *viewTransfers_ = nullptr;
};

// The campuses compared by their student counts: two totals, one bar per
// campus and a table.
class CentralAdminReportsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CentralAdminReportsScreen(QWidget *parent = nullptr);

    // The share of the largest count a campus's bar fills (0 when the largest is below 1).
    static double barFraction(qint64 count, qint64 largest);

private:
    void rebuild();

    central_admin::CampusFeed *feed_;
    QVBoxLayout *content_;
};

}  // namespace lorvane
