#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/charts/chart_card.h"
#include "lib/widgets/charts/chart_data.h"
#include "lib/widgets/charts/chart_motion.h"

namespace lorvane {

namespace charts {
class SubjectBarsView;
}

// Grade batches submitted per subject, the six most frequent (teacher dashboard).
class SubjectSubmissionsBar : public ChartCard {
    Q_OBJECT
public:
    explicit SubjectSubmissionsBar(const QList<FirestoreDoc> &submissions, QWidget *parent = nullptr);

    void setSubmissions(const QList<FirestoreDoc> &submissions);
    const QList<charts::SubjectCount> &rows() const { return rows_; }
    charts::SubjectBarsView *view() const { return view_; }

private:
    charts::SubjectBarsView *view_;
    QList<charts::SubjectCount> rows_;
};

namespace charts {

// Rows of subject name, an orange bar relative to the top subject, and the count.
class SubjectBarsView : public QWidget {
    Q_OBJECT
public:
    explicit SubjectBarsView(QWidget *parent = nullptr);

    void setRows(const QList<SubjectCount> &rows);
    QString emptyText() const { return rows_.isEmpty() ? QStringLiteral("No grade submissions yet") : QString(); }
    // The share of the track that row `index` fills once animated.
    double fillOf(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SubjectCount> rows_;
    QList<double> from_;
    QList<double> to_;
    ChartMotion motion_;
};

}  // namespace charts
}  // namespace lorvane
