#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/services/academics_service.h"
#include "lib/services/finance_service.h"
#include "lib/services/students_service.h"
#include "lib/utils/money_rules.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class EnrollmentBarChart;
class FeeCollectionDonut;
class KpiCard;
class TermRevenueLineChart;

// The content of the administrator's dashboard: greeting, term, four key
// figures, the finance charts, quick actions and the enrolment by school level.
// Everything is computed from the school's live lists and recomputed whenever
// one delivers; the fee figures are the database's sums over the whole term.
// Private to AdminDashboardScreen; its own header so that tests can read it.
class DashboardBody : public QWidget {
    Q_OBJECT
public:
    DashboardBody(FinanceService &finance, AcademicsService &academics, StudentsService &students,
                  const QString &schoolId, const QString &greetingName, const std::optional<QString> &organizationId,
                  std::function<void(int)> onNavigate, QWidget *parent = nullptr);
    ~DashboardBody() override;

    // The school levels in the order shown: category value and label.
    static const QList<std::pair<QString, QString>> &levels();

    QString schoolId() const { return schoolId_; }
    QString greetingName() const { return greetingName_; }
    std::optional<QString> organizationId() const { return organizationId_; }
    // True while the students have not been delivered yet.
    bool isLoading() const { return !students_.has_value(); }

    QString greetingText() const;
    QString dateText() const;
    QString termText() const;
    QList<KpiCard *> kpiCards() const;
    FeeCollectionDonut *donut() const { return donut_; }
    TermRevenueLineChart *revenueChart() const { return revenue_; }
    EnrollmentBarChart *enrollmentChart() const { return enrollment_; }
    bool chartsSideBySide() const;
    // The quick-action tiles in order (accessible names are their labels).
    QList<QWidget *> quickActions() const;
    // The enrolment table as shown: the header, the three levels and, with at
    // least one active student, the total row; empty while loading.
    QList<QStringList> tableRows() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct QuickAction;
    QList<QuickAction> actions();
    QWidget *quickActionGrid();
    QWidget *enrollmentTable();
    QLabel *heading(const QString &text);

    void goToTab(int index);
    void goTo(QWidget *page);

    void sumFees(const QList<FirestoreDoc> &fees);
    void rebuild();
    void rebuildKpis();
    void rebuildTable();

    FinanceService &finance_;
    AcademicsService &academics_;
    StudentsService &studentsService_;
    QString schoolId_;
    QString greetingName_;
    std::optional<QString> organizationId_;
    std::function<void(int)> onNavigate_;

    std::optional<QList<FirestoreDoc>> students_;
    QList<FirestoreDoc> pendingGrades_;
    QList<FirestoreDoc> payments_;
    std::optional<money::FeeSummary> fees_;
    quint64 feesGeneration_ = 0;  // the delivery of fee records last handed to the pool

    QLabel *greeting_;
    QLabel *date_;
    QLabel *term_;
    QVBoxLayout *kpiSlot_;
    QWidget *kpiGrid_ = nullptr;
    QStringList kpiKey_;
    QWidget *chartsRow_;
    FeeCollectionDonut *donut_;
    TermRevenueLineChart *revenue_;
    EnrollmentBarChart *enrollment_;
    QWidget *actionGrid_;
    QStackedWidget *tableStack_;
    QList<QList<QLabel *>> tableCells_;  // header, three levels, total
    QWidget *totalRow_;

    cloud::ListenerRegistration studentsListener_;
    cloud::ListenerRegistration gradesListener_;
    cloud::ListenerRegistration paymentsListener_;
    cloud::ListenerRegistration feeRecordsListener_;
};

}  // namespace lorvane
