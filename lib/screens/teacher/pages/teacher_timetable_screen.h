#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "platform/cloud/listener_registration.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace lorvane {

// The teacher's week: the school's saved timetable cut down to the teacher's
// classes, five days by eight teaching periods, and the same grid as a PDF to
// share. Reads only.
class TeacherTimetableScreen : public QWidget {
    Q_OBJECT
public:
    explicit TeacherTimetableScreen(QWidget *parent = nullptr);

    // Builds the PDF of the week and hands it to the sharing service.
    void downloadPdf();

private:
    void rebuild();
    void showProfile();
    void showBody();

    teacher::PageBody body_;
    teacher::Session session_;
    QStringList classes_;
    bool profileKnown_ = false;
    // Outer: whether the timetable query has answered; inner: the document.
    std::optional<std::optional<FirestoreDoc>> timetable_;
    cloud::ListenerRegistration profileSub_;
    cloud::ListenerRegistration timetableSub_;
};

}  // namespace lorvane
