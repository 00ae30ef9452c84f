#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace lorvane {

class AcademicsService;
class StudentsService;

class Chip;

namespace attendance_tab_detail {
struct Digest;
struct Pages;
}  // namespace attendance_tab_detail

// The academics console's Attendance tab, read-only: for the chosen class, the
// key figures of its latest attendance days, then either the register (Monday
// to Friday, four weeks to a page, with weekly and running totals) or the list
// of recorded days.
class AttendanceTab : public QWidget {
    Q_OBJECT
public:
    AttendanceTab(AcademicsService &academics, StudentsService &students, const QString &schoolId,
                  QWidget *parent = nullptr);
    ~AttendanceTab() override;

private:
    void setClasses(const QStringList &classes);
    void chooseClass(const QString &className);
    void daysArrived(const QList<FirestoreDoc> &days);
    void studentsArrived(const QList<FirestoreDoc> &students);
    // Works the register's pages out on a worker from the digest and the students.
    void preparePages();
    void redraw();
    void addFigures(QWidget *parent);
    void addDailyList(QWidget *parent);
    void addRegister(QWidget *parent);

    AcademicsService &academics_;
    StudentsService &studentsService_;
    QString schoolId_;
    cloud::ListenerRegistration classesListener_;
    cloud::ListenerRegistration daysListener_;
    cloud::ListenerRegistration studentsListener_;
    std::optional<QStringList> classes_;
    std::optional<QString> chosen_;
    // A school year of a large class's days is thousands of records: what the
    // tab shows of them is worked out on a worker, and a result for an older
    // snapshot or another class is dropped. Until the first one is ready the
    // spinner stands; later snapshots keep the last one on show meanwhile.
    quint64 generation_ = 0;
    std::shared_ptr<const attendance_tab_detail::Digest> digest_;
    std::optional<QList<FirestoreDoc>> students_;
    quint64 pagesGeneration_ = 0;
    std::shared_ptr<const attendance_tab_detail::Pages> pages_;
    bool registerView_ = true;
    int offset_ = 0;

    QWidget *classPicker_ = nullptr;
    QWidget *classChipsHolder_ = nullptr;
    QList<Chip *> classChips_;
    QVBoxLayout *body_ = nullptr;
};

}  // namespace lorvane
