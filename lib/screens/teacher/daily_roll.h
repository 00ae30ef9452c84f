#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/teacher_kit.h"
#include "platform/cloud/listener_registration.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lorvane {
class StudentsService;
}  // namespace lorvane

namespace lorvane::teacher {

// The daily roll of one class and day: every active student present, absent
// or late with an optional note, saved as the class's day record, and the
// class's recent days below. Saving today's roll texts the parents of the
// students newly recorded absent.
class DailyRoll : public QWidget {
    Q_OBJECT
public:
    explicit DailyRoll(StudentsService &students, QWidget *parent = nullptr);
    ~DailyRoll() override;

    // Follows the class's students, stored day and history; an unchanged
    // class and day keep the rows.
    void follow(const SignedInTeacher &teacher, const QString &className, const QString &day);
    // Forgets the saved flag and the error text (a class or day chosen anew).
    void clearOutcome();

    struct Row {
        QString status;
        QString note;
    };
    const QMap<QString, Row> &rows() const { return rows_; }
    bool isSaving() const { return saving_; }
    bool isSaved() const { return saved_; }
    QString errorText() const { return error_; }

    void setStatus(const QString &studentId, const QString &status);
    void markAll(const QString &status);
    void save();

private:
    // What the roll shows as a whole; the frame is built again only when this changes.
    enum class Phase { None, Loading, Empty, Ready };
    // The widgets of one student's row, kept across updates of the class so
    // that a note being typed keeps its focus and text.
    struct RowWidgets {
        QString id;  // the student the row shows now
        QWidget *box = nullptr;
        QLabel *avatar = nullptr;
        QLabel *name = nullptr;
        QToolButton *noteButton = nullptr;
        QLineEdit *note = nullptr;  // made when the note is first opened
        QList<QAbstractButton *> chips;  // present, absent, late
    };

    void studentsArrived(const QList<FirestoreDoc> &students);
    void recordArrived(const std::optional<FirestoreDoc> &record);
    void syncRows();
    Phase phase() const;
    // Builds the frame when the phase changed; otherwise updates the built
    // rows in place.
    void refresh();
    void buildFrame(Phase phase);
    // Adds, removes, orders and relabels the student rows to match the class;
    // rows still to be made come over several turns of the event loop.
    void syncRowWidgets();
    // Puts the student's row at `position` of the list: a spare row taken
    // over, or one made, if the student has none yet.
    void placeRow(const FirestoreDoc &student, int position);
    // Gives the student a row of a pupil no longer listed, if one is spare.
    bool takeSpareRow(const FirestoreDoc &student);
    // Rows beyond the class's size leave the list, hidden, kept for a larger class.
    void shelveSpareRows();
    RowWidgets makeRow();
    // The student whose row holds `widget`.
    QString rowStudent(const QWidget *widget) const;
    static void checkChips(const RowWidgets &widgets, const QString &status);
    void labelRow(RowWidgets &widgets, const FirestoreDoc &student);
    // Hides the built roll behind the waiting ring while another class or day
    // comes, or shows it again.
    void setParked(bool parked);
    // Shows the row's note field open or closed, with the row's note.
    void showNote(const QString &id);
    void toggleNote(const QString &id);
    void refreshHistory();
    // Brings the built widgets up to date: chips, counts, banner and button.
    void updateStates();
    // The same without the rows' chips.
    void updateFrameStates();
    QWidget *history();

    StudentsService &studentsService_;
    SignedInTeacher teacher_;
    QString className_;
    QString day_;
    cloud::ListenerRegistration studentsReg_;
    cloud::ListenerRegistration recordReg_;
    cloud::ListenerRegistration historyReg_;
    std::optional<QList<FirestoreDoc>> students_;
    bool recordDelivered_ = false;
    std::optional<FirestoreDoc> record_;
    QList<FirestoreDoc> history_;

    QMap<QString, Row> rows_;
    QSet<QString> openNotes_;
    QString rowsKey_;
    bool saving_ = false;
    bool closing_ = false;
    bool saved_ = false;
    QString error_;
    // Absence texts of the last save wait in the outbox: no SMS gateway is set up.
    bool textsQueued_ = false;
    // Why the server sent no absence text of the last save (shown in the
    // queued note's place); empty when it did.
    QString textsRefused_;
    QVBoxLayout *layout_;
    QPointer<QWidget> content_;
    Phase builtPhase_ = Phase::None;
    // Widgets of the built roll that follow the state.
    QPointer<QWidget> banner_;
    QHash<QString, QLabel *> counts_;  // by status
    QPointer<QWidget> listBox_;  // the card the rows are made into
    QPointer<QVBoxLayout> listColumn_;
    QHash<QString, RowWidgets> rowWidgets_;  // by student id
    // Rows of pupils no longer listed, taken over by newcomers before any row
    // is made: another class of the same size relabels the rows it finds.
    QList<RowWidgets> spareRows_;
    // The built roll waits hidden for another class or day.
    bool parked_ = false;
    QPointer<QWidget> waiting_;
    QStringList rowOrder_;
    QPointer<QVBoxLayout> contentColumn_;
    QPointer<QWidget> historyBox_;
    QPointer<NoticeBox> errorBox_;
    QPointer<NoticeBox> queuedNote_;
    QPointer<QPushButton> saveButton_;
    QPointer<QLabel> savedMark_;
};

}  // namespace lorvane::teacher
