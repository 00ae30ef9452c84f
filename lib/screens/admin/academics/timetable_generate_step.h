#pragma once

#include "lib/utils/timetable_generator.h"

#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace lorvane::academics {

class NavBar;

// Builder step 3: generate (again and again), preview each selected class's
// week with the warnings, and save.
class TimetableGenerateStep : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> generate;
        std::function<void()> save;
        std::function<void()> back;
    };
    explicit TimetableGenerateStep(Callbacks callbacks, QWidget *parent = nullptr);

    void setState(const QList<timetable::Stream> &selected, bool oneIctClassAtATime,
                  const std::optional<timetable::GeneratedTimetable> &result, bool saving);

    // "3 classes selected · ICT lab restricted".
    static QString summary(qsizetype classes, bool oneIctClassAtATime);

private:
    Callbacks callbacks_;
    QVBoxLayout *body_;
    NavBar *nav_;
};

// One class's previewed week: the eleven slots down, the five days across.
QWidget *timetablePreviewGrid(const timetable::GeneratedTimetable &result, const QString &classId, QWidget *parent);

}  // namespace lorvane::academics
