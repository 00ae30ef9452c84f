#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace lorvane {

// What the teacher's evaluator and report-card pages read beyond the teacher
// service: a class's published results of one term, whatever their number.
class TeacherPagesData {
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;

    TeacherPagesData() = delete;

    // The published submissions of `className` for `term`, of every academic
    // year, newest createdAt first (those without one last). Not bounded: a
    // class's term has a few dozen submissions, and dropping any would change
    // averages and report cards.
    static cloud::ListenerRegistration classPublishedGrades(const QString &schoolId, const QString &className,
                                                            const QString &term, QObject *context,
                                                            DocsCallback onData, cloud::ErrorCallback onError = {});
};

}  // namespace lorvane
