#pragma once

#include "lib/utils/timetable_generator.h"
#include "platform/cloud/listener_registration.h"

#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace lorvane {
class AcademicsService;
}

namespace lorvane::academics {

// Builder step 2: for each selected class, which subjects of its tier are
// switched on and which teacher takes each. The catalogue and the teachers
// list are followed live; while either has not arrived it counts as empty.
class TimetableSubjectStep : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const timetable::SubjectMapping &)> mappingChanged;
        std::function<void()> back;
        std::function<void()> next;
    };
    TimetableSubjectStep(AcademicsService &academics, const QString &schoolId, Callbacks callbacks,
                         QWidget *parent = nullptr);
    ~TimetableSubjectStep() override;

    void setState(const QList<timetable::Stream> &selected, const timetable::SubjectMapping &mapping);

private:
    void redraw();
    QWidget *classRow();
    QWidget *streamSubjectList(const timetable::Stream &stream);
    void entryChanged(const QString &classId, const QString &subjectId, const timetable::MappingEntry &entry);

    Callbacks callbacks_;
    cloud::ListenerRegistration subjectsListener_;
    cloud::ListenerRegistration teachersListener_;
    QList<FirestoreDoc> subjects_;
    QList<FirestoreDoc> teachers_;
    QList<timetable::Stream> selected_;
    timetable::SubjectMapping mapping_;
    int classIndex_ = 0;
    QVBoxLayout *body_;
};

}  // namespace lorvane::academics
