#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/score_rules.h"

#include <QAbstractTableModel>
#include <QHash>
#include <optional>

namespace lorvane::teacher {

// The rows of the score entry table: one per student of the class, in the
// class list's order, with the raw scores as typed and the totals, grades and
// positions that follow them. A view paints only the rows on screen, so a
// large class opens at once; a keystroke or a changed student announces only
// the rows it touched.
class GradeTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumberColumn, NameColumn, SbaColumn, ExamColumn, TotalColumn, GradeColumn, RankColumn, ColumnCount };
    static constexpr int StudentIdRole = Qt::UserRole + 1;
    // Longer than any score; keeps a pasted essay out of the row.
    static constexpr int kMaxScoreLength = 8;

    explicit GradeTableModel(QObject *parent = nullptr);

    const QList<ScoreRow> &rows() const { return rows_; }
    GradeCluster cluster() const { return cluster_; }
    AssessmentWeights weights() const { return clusterWeights(cluster_); }
    int completeCount() const;
    int rowOf(const QString &studentId) const { return rowOf_.value(studentId, -1); }
    static bool isScoreColumn(int column) { return column == SbaColumn || column == ExamColumn; }
    // Only digits and the decimal point are kept, typed or pasted.
    static QString scoreCharacters(const QString &typed);

    // Another class, size or cluster: a row per student, every score empty.
    void resetStudents(const QList<FirestoreDoc> &students, GradeCluster cluster);
    // The same class again, of the same size: a student still listed keeps the
    // typed scores, a newcomer starts empty, the rows follow the list's order.
    // Returns whether the class's members changed.
    bool updateStudents(const QList<FirestoreDoc> &students);
    // Stores a typed score (kept to the score characters) and reworks the
    // row's grade and the class's positions.
    void setScore(const QString &studentId, bool exam, const QString &text);
    // Scores that arrive together (a score sheet): a missing value leaves the
    // row's score as it is.
    struct ScoreChange {
        QString studentId;
        std::optional<QString> sba;
        std::optional<QString> exam;
    };
    void setScores(const QList<ScoreChange> &changes);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // A score was typed or imported (not a change of the class list).
    void scoresChanged();

private:
    void reindex();
    // Reworks the positions; announces the rows whose position moved.
    void rerank();
    QString cellText(const ScoreRow &row, int column) const;

    QList<ScoreRow> rows_;
    QHash<QString, int> rowOf_;
    GradeCluster cluster_ = GradeCluster::upperPrimary;
};

}  // namespace lorvane::teacher
