#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace lorvane {

class Chip;

// The academics console's Attendance tab, read-only: for the chosen class, the
// key figures of its latest attendance days, then either the register (Monday
// to Friday, four weeks to a page, with weekly and running totals) or the list
// of recorded days.
class AttendanceTab : public QWidget {
    Q_OBJECT
public:
    explicit AttendanceTab(const QString &schoolId, QWidget *parent = nullptr);
    ~AttendanceTab() override;

private:
    void setClasses(const QStringList &classes);
    void chooseClass(const QString &className);
    void redraw();
    void addFigures(QWidget *parent);
    void addDailyList(QWidget *parent);
    void addRegister(QWidget *parent);

    QString schoolId_;
    cloud::ListenerRegistration classesListener_;
    cloud::ListenerRegistration daysListener_;
    cloud::ListenerRegistration studentsListener_;
    std::optional<QStringList> classes_;
    std::optional<QString> chosen_;
    std::optional<QList<FirestoreDoc>> days_;
    std::optional<QList<FirestoreDoc>> students_;
    bool registerView_ = true;
    int offset_ = 0;

    QWidget *classPicker_ = nullptr;
    QWidget *classChipsHolder_ = nullptr;
    QList<Chip *> classChips_;
    QVBoxLayout *body_ = nullptr;
};

}  // namespace lorvane
