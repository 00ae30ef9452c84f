#pragma once

#include "lib/screens/shared/family/phased_screen.h"

namespace lorvane {

// The shown student's class in the school's saved timetable: a table of slots
// by weekday (student) or one card per slot (parent), and a legend of the
// subjects, each in the colour it keeps everywhere.
class TimetableView : public family::PhasedScreen {
    Q_OBJECT
public:
    enum class Face { Loading, Empty, NotLinked, Week };
    Face face() const { return face_; }

    // One cell of the class: subject and teacher, as stored.
    struct Cell {
        QString subject;
        QString teacherName;
    };
    // The class's cell of a weekday and slot position; none when the saved
    // schedule holds none (or holds a value of the wrong kind on the way).
    static std::optional<Cell> cellOf(const cloud::ValueMap &schedule, const QString &weekday, int slot,
                                      const QString &className);

protected:
    struct Config {
        Texts texts;
        QString notLinked;
        QString emptyHint;
    };
    TimetableView(FamilyRole role, Config config, bool asPage, QWidget *parent);

    void rebuild() override;

private:
    void buildBody(const FirestoreDoc &timetable);
    QWidget *table(const QList<QList<std::optional<Cell>>> &rows);
    QWidget *periodCards(const QList<QList<std::optional<Cell>>> &rows);

    Config config_;
    Face face_ = Face::Loading;
    QString schoolId_;
    std::optional<FirestoreDoc> timetable_;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
