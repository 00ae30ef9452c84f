#pragma once

#include "lib/screens/teacher/grade_table_model.h"

#include <QTableView>

namespace lorvane::teacher {

// The score entry table: every cell is painted, and only the score being
// typed has an input, made when its cell becomes current and named
// "<studentId>_sba" or "<studentId>_exam" like the cell it covers.
//
// Tab and Enter go on to the next score (class score, then exam score, then
// the next student's class score), Shift+Tab back; typing on a current score
// cell starts editing it. The table is as tall as its rows: the page scrolls
// down, the table only sideways.
class GradeTableView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;

    explicit GradeTableView(GradeTableModel *model, QWidget *parent = nullptr);

    GradeTableModel *gradeModel() const { return model_; }
    static int columnWidth(int column);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void dropLeftInput();
    void fitHeight();
    void fitNameColumn();

    GradeTableModel *model_;
};

}  // namespace lorvane::teacher
