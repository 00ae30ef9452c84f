#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/attendance_rules.h"
#include "lib/screens/teacher/register_table_model.h"
#include "platform/cloud/database.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QWidget>
#include <optional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace lorvane::teacher {

// The class register: one row per student, one column per school day of a
// four-week window, a total per week and a running total. Cells of today and
// the previous school day cycle "—", "/", "O" when tapped; a tapped day is
// written 350 ms after its last tap. Days still waiting when the register
// closes are written at once, and a day that could not be written is reported
// with a way to try again.
class AttendanceRegister : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 350;

    explicit AttendanceRegister(QWidget *parent = nullptr);
    ~AttendanceRegister() override;

    // Follows the class's stored days and students; the window and every
    // class's tapped marks stay.
    void follow(const QString &schoolId, const QString &className);

    QString windowStart() const { return windowStart_; }
    QString rangeText() const;
    void previousWindow();
    void nextWindow();
    bool canGoNext() const;

    // The mark shown for a student on a day: "/", "O" or "" for none.
    QString markAt(const QString &studentId, const QString &day) const;
    // What a tap on that cell does (nothing unless the cell can be tapped).
    void toggleRegisterCell(const QString &studentId, const QString &day);
    bool isTappable(const QString &day) const;

    // The text of a cell of the grid: `key` is a day ("yyyy-MM-dd"), "week0"
    // to "week3" or "cum"; "(none)" when the grid does not show it.
    QString cellText(const QString &studentId, const QString &key) const;
    // Whether the grid's header shows `day` faded, as a day still to come.
    bool isFadedDay(const QString &day) const;
    QTableView *table() const { return table_; }

    // Class-and-day keys of saves that failed, with their failure texts.
    QHash<QString, QString> failedSaves() const { return failed_; }
    void retryFailed();

private:
    static QString dayKey(const QString &className, const QString &day);
    void ensureWindow();
    void subscribe();
    void saveRegisterDay(const QString &className, const QString &day, const DayMarks &fallback);
    void dropConfirmedMarks();
    ClassMarks marks() const;
    // What the built grid depends on; a change rebuilds it, anything else
    // (a tap, a saved day) only updates the built cells.
    QString gridKey() const;
    void refresh();
    void updateGrid();
    QWidget *grid();
    QWidget *summary();

    QString schoolId_;
    QString className_;
    QString windowStart_;
    cloud::ListenerRegistration rangeReg_;
    cloud::ListenerRegistration studentsReg_;
    std::optional<QList<FirestoreDoc>> stored_;
    ClassMarks storedMarks_;  // the stored days' marks, worked out once per snapshot
    std::optional<QList<FirestoreDoc>> students_;

    QHash<QString, ClassMarks> pending_;  // by class
    QSet<QString> saving_;                // class-and-day keys
    QHash<QString, QTimer *> timers_;     // class-and-day keys
    QHash<QString, QString> failed_;      // class-and-day key to failure text

    bool closing_ = false;
    QVBoxLayout *layout_;
    QPointer<QWidget> content_;
    QString builtKey_;
    RegisterTableModel *model_;
    QPointer<QTableView> table_;
    QPointer<QLabel> present_;
    QPointer<QLabel> absent_;
    QPointer<QLabel> percent_;
    QPointer<QLabel> failBox_;
    QPointer<QWidget> retry_;
};

}  // namespace lorvane::teacher
