#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/utils/grading.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace lorvane {

class AcademicsService;

// The academics console's Analytics tab: subjects ranked by the average of
// every published score, junior high apart from the other school levels.
class SubjectAnalyticsTab : public QWidget {
    Q_OBJECT
public:
    // The scores of one subject at one school level.
    struct SubjectAgg {
        QString subject;
        GradeCluster cluster = GradeCluster::upperPrimary;
        double sum = 0;
        int count = 0;
        double average() const { return count < 1 ? 0 : sum / count; }
    };
    // One accumulator per subject and level of the submissions, best average
    // first (ties keep the order they were met in).
    static QList<SubjectAgg> aggregate(const QList<FirestoreDoc> &publishedSubmissions);

    SubjectAnalyticsTab(AcademicsService &academics, const QString &schoolId, QWidget *parent = nullptr);
    ~SubjectAnalyticsTab() override;

private:
    void arrived(const QList<FirestoreDoc> &submissions);
    // Nothing yet: the spinner. An empty ranking of no submissions: the hint
    // to publish some.
    void display(const std::optional<QList<SubjectAgg>> &ranking, bool anySubmissions = true);

    cloud::ListenerRegistration listener_;
    // A term's published scores of a large school are tens of thousands of
    // records: they are ranked on a worker, and a ranking of an older snapshot
    // is dropped. Until the first is ready the spinner stands; later
    // snapshots keep the last ranking on show meanwhile.
    quint64 generation_ = 0;
    QVBoxLayout *body_ = nullptr;
};

}  // namespace lorvane
