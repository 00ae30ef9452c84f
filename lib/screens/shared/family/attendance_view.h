#pragma once

#include "lib/screens/shared/family/phased_screen.h"
#include "lib/services/student_data_service.h"

namespace lorvane {

// The shown student's daily attendance in the present class: the cumulative
// rate with its verdict, counts by status and the days by month, newest first.
class AttendanceView : public family::PhasedScreen {
    Q_OBJECT
public:
    enum class Face { Loading, Empty, NotLinked, Days };
    Face face() const { return face_; }

    // The verdict of a whole-number rate.
    static QString verdict(qint64 rate);

protected:
    struct Config {
        Texts texts;
        QString notLinked;
        QString emptyHint;
    };
    AttendanceView(FamilyRole role, Config config, bool asPage, QWidget *parent);

    void rebuild() override;

private:
    void buildBody(const QList<StudentAttendanceEntry> &entries);

    Config config_;
    Face face_ = Face::Loading;
    QString key_;
    std::optional<QList<FirestoreDoc>> days_;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
