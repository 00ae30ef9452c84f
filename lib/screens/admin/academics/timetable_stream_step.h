#pragma once

#include "lib/utils/timetable_generator.h"
#include "platform/cloud/listener_registration.h"

#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace lorvane {
class ToggleSwitch;
class StudentsService;
}

namespace lorvane::academics {

class NavBar;

// Builder step 1: which classes (streams) go into the timetable, in the order
// they are ticked, and the computer-lab rule. The classes come from every
// student's class, active or not; a school without any gets the twelve
// standard classes.
class TimetableStreamStep : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QList<timetable::Stream> &)> selectionChanged;
        std::function<void(bool)> labOptionChanged;
        std::function<void()> next;
    };
    TimetableStreamStep(StudentsService &students, const QString &schoolId, Callbacks callbacks,
                        QWidget *parent = nullptr);
    ~TimetableStreamStep() override;

    void setState(const QList<timetable::Stream> &selected, bool oneIctClassAtATime);

    // Sorted class names of the students, or the standard twelve when there are none.
    static QList<timetable::Stream> classesFrom(const QList<FirestoreDoc> &students);

private:
    void redraw();
    void toggle(const timetable::Stream &stream);

    Callbacks callbacks_;
    cloud::ListenerRegistration listener_;
    std::optional<QList<timetable::Stream>> classes_;
    QList<timetable::Stream> selected_;
    bool lab_ = true;
    QWidget *loading_;
    QWidget *content_;
    QVBoxLayout *tiles_;
    ToggleSwitch *labSwitch_;
    NavBar *nav_;
};

}  // namespace lorvane::academics
