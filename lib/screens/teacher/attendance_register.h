#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/attendance_rules.h"
#include "lib/screens/teacher/register_table_model.h"
#include "platform/cloud/listener_registration.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace lorvane {
class StudentsService;
}  // namespace lorvane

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

    explicit AttendanceRegister(StudentsService &students, QWidget *parent = nullptr);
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
    // Whether any marks were dropped.
    bool dropConfirmedMarks();
    ClassMarks marks() const;
    // What the model's rows and columns depend on; a change resets the model,
    // anything else (a renamed student, a tap, a saved day) updates its rows.
    QString gridKey() const;
    void refresh();
    // `changedStudent`: the one student whose marks changed, or empty when
    // any may have.
    void updateGrid(const QString &changedStudent = {});
    void buildFrame();
    void showBody();
    QTableView *grid();
    QWidget *summary();

    QString schoolId_;
    QString className_;
    QString windowStart_;
    cloud::ListenerRegistration rangeReg_;
    cloud::ListenerRegistration studentsReg_;
    // The stored days of the class as marks, worked out on a worker from each
    // snapshot; none until the first snapshot has been worked out.
    struct StoredDays {
        ClassMarks marks;
        QSet<QString> days;
        MarkTally tally;  // of the marks, up to tallyDay
        QString tallyDay;
    };
    std::shared_ptr<const StoredDays> stored_;
    // Counts the range snapshots, so that a late worker's result for an
    // earlier one (or another class or window) is dropped.
    quint64 storedGeneration_ = 0;
    quint64 storedShown_ = 0;  // the snapshot stored_ was worked out from
    std::optional<QList<FirestoreDoc>> students_;

    QHash<QString, ClassMarks> pending_;  // by class
    QSet<QString> saving_;                // class-and-day keys
    QHash<QString, QTimer *> timers_;     // class-and-day keys
    QHash<QString, QString> failed_;      // class-and-day key to failure text

    bool closing_ = false;
    QVBoxLayout *layout_;
    // Built once and kept across classes and windows; only what they change is set again.
    QPointer<QWidget> content_;
    QPointer<QLabel> range_;
    QPointer<QWidget> next_;
    QPointer<QWidget> progress_;
    QPointer<QWidget> empty_;
    QString emptyClass_;
    QPointer<QVBoxLayout> column_;
    QPointer<QWidget> summaryBox_;
    // The key the model's rows were last set for; empty while the grid is not on show.
    QString builtKey_;
    StudentsService &studentsService_;
    RegisterTableModel *model_;
    QPointer<QTableView> table_;
    QPointer<QLabel> present_;
    QPointer<QLabel> absent_;
    QPointer<QLabel> percent_;
    QPointer<QLabel> failBox_;
    QPointer<QWidget> retry_;
};

}  // namespace lorvane::teacher
