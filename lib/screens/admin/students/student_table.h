#pragma once

#include "lib/screens/admin/students/student_directory.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <memory>

namespace lorvane {

// The rows of the directory's table: one student per row, six columns. Each
// cell's text is its display value, so screen readers read the table as shown.
class StudentTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IdColumn, NameColumn, ClassColumn, AdmittedColumn, StatusColumn, ActionsColumn, ColumnCount };
    // Extra roles for the row painter.
    enum Role { GenderRole = Qt::UserRole + 1, InitialsRole, GirlRole, ActiveRole };

    // The screen's list of entries, shared rather than copied: the screen
    // changes a student's entry where it stands and then says which it changed.
    using Entries = std::shared_ptr<const QList<student_directory::Entry>>;

    explicit StudentTableModel(QObject *parent = nullptr);

    // `rows` are positions in `entries`. The same rows of the same list leave
    // the table as it is (scroll position and current row included).
    void setRows(Entries entries, const QList<qsizetype> &rows);
    // The entries at these positions were replaced in place: the rows showing
    // them are redrawn, the others left alone.
    void entriesChanged(const QList<qsizetype> &positions);
    const student_directory::Entry &entryAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static int columnWidth(int column);

private:
    Entries entries_;
    QList<qsizetype> rows_;
};

// The directory's table: fixed column widths, as tall as its rows (the page
// scrolls, not the table), scrolling sideways when narrower than its columns.
// A click on a row's edit button, or Enter on a row, asks to open that student.
class StudentTable : public QTableView {
    Q_OBJECT
public:
    explicit StudentTable(QWidget *parent = nullptr);

    StudentTableModel *studentModel() const { return model_; }
    void setRows(StudentTableModel::Entries entries, const QList<qsizetype> &rows);
    // The edit button's area in the viewport (tests click it).
    QRect editButtonRect(int row) const;

    static constexpr int kRowHeight = 60;

signals:
    void openRequested(const lorvane::FirestoreDoc &student);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fitHeight();

    StudentTableModel *model_;
};

}  // namespace lorvane
