#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/accountant/accountant_tab.h"
#include "lib/screens/accountant/dashboard_tally.h"
#include "lib/widgets/coalesced_call.h"

#include <QColor>
#include <QDate>
#include <QPointer>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace lorvane::finance {
class LiveList;
}  // namespace lorvane::finance

namespace lorvane {

class FeeCollectionDonut;
class KpiCard;
class MonthlyCollectionsBar;
class PaymentMethodsPie;

// The accountant's "Home" tab: fee collected, expected, outstanding and today's
// collections, the net position against expenses, the charts, each class's
// collections and the newest payments. The totals cover every record of the
// school, not only the newest lists, and follow each change from the live
// queries' snapshots without reading the school's records again.
class AccountantDashboardScreen : public accountant::AccountantTab {
    Q_OBJECT
public:
    explicit AccountantDashboardScreen(QWidget *parent = nullptr);

    // Busy until the whole page is built and shows the school's figures.
    bool isBusy() const { return !figures_.has_value(); }
    // The figures last shown; none while busy.
    const std::optional<accountant::DashboardFigures> &figures() const { return figures_; }
    QList<KpiCard *> kpiCards() const { return kpis_; }
    QString netPosition() const;
    QStringList classLines() const;
    QStringList recentLines() const;
    QString subtitle() const;

signals:
    // New figures were shown.
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString barTitle() const override;
    QString barSubtitle() const override;
    void buildBody() override;
    void buildFigureCards();
    void buildCharts();
    void buildLists();
    void makeSpareRows();
    void addRow(QList<QFrame *> &rows, QVBoxLayout *list, QFrame *row, bool spare);
    void followStudents();
    void takeClasses(const QHash<QString, QString> &classOf, quint64 round);
    void scheduleShow();
    void showFigures();
    void showListsFirst();
    void showCards(const accountant::DashboardFigures &figures, bool busy);
    void showCharts(const accountant::DashboardFigures &figures);
    // Runs `step` in a later turn of the event loop, unless the page was built anew.
    void inNextTurn(std::function<void()> step);
    void showClasses(const accountant::DashboardFigures &figures, bool busy);
    void showNewest(const accountant::DashboardFigures &figures, bool busy);
    void layoutCharts();

    QPointer<accountant::DashboardTally> tally_;
    QPointer<finance::LiveList> students_;
    QHash<QString, QString> classOfStudent_;
    // Counts the students' lists sent to the pool; only the newest one's classes are taken.
    quint64 studentsRound_ = 0;
    // The classes of the students as they were when the page was built are in.
    bool classesKnown_ = false;
    std::optional<accountant::DashboardFigures> figures_;
    CoalescedCall showSoon_{this, [this] { showFigures(); }};
    // The lists' first rows are on their way, or shown.
    bool listsComing_ = false;
    bool listsShown_ = false;
    // The school's figures were shown once since the page was built.
    bool figuresArrived_ = false;
    QStringList kpiTexts_;
    // What the charts were last given, and on which day.
    std::optional<accountant::DashboardFigures> chartsShown_;
    QDate chartsDay_;
    QColor netAccent_;

    QPointer<QWidget> content_;
    QWidget *kpiHost_ = nullptr;
    QList<KpiCard *> kpis_;
    QLabel *net_ = nullptr;
    QLabel *income_ = nullptr;
    QLabel *spent_ = nullptr;
    QWidget *charts_ = nullptr;
    FeeCollectionDonut *donut_ = nullptr;
    PaymentMethodsPie *pie_ = nullptr;
    MonthlyCollectionsBar *monthly_ = nullptr;
    QVBoxLayout *classes_ = nullptr;
    QWidget *classesWait_ = nullptr;
    QWidget *classesEmpty_ = nullptr;
    QList<QFrame *> classRows_;
    QVBoxLayout *recent_ = nullptr;
    QWidget *recentWait_ = nullptr;
    QWidget *recentEmpty_ = nullptr;
    QList<QFrame *> recentRows_;
};

}  // namespace lorvane
