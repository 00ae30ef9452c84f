#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace lorvane {

class AcademicsService;
class SchoolSettingsService;

class Chip;

// The academics console's Grades tab: the grade submissions of the school's
// teachers, filtered by status, each moved through the school's grade workflow
// (approve, publish, reject, restore) with the buttons that workflow allows.
class GradesTab : public QWidget {
    Q_OBJECT
public:
    // One workflow button and the status it writes.
    struct Action {
        QString label;
        QString status;
        QColor color;
        friend bool operator==(const Action &, const Action &) = default;
    };
    // The buttons a submission in `status` offers under `workflow`, in order.
    static QList<Action> actionsFor(const QString &status, const QString &workflow);
    // "2-Step (Approve → Publish)" for "2step"; an unknown workflow, unchanged.
    static QString workflowLabel(const QString &workflow);

    struct ChipStyle {
        QColor background;
        QColor foreground;
        friend bool operator==(const ChipStyle &, const ChipStyle &) = default;
    };
    // The colours of a grade's chip, by letter, number, level or descriptor.
    static ChipStyle gradeChipStyle(const QString &grade);

    GradesTab(AcademicsService &academics, SchoolSettingsService &settings, const QString &schoolId,
              QWidget *parent = nullptr);
    ~GradesTab() override;

private:
    // What a card on the list shows.
    struct Shown {
        QFrame *card = nullptr;
        FirestoreDoc submission;
    };

    // Every card made anew: for a change of filter or of workflow, which change them all.
    void rebuild();
    // The list brought to the latest submissions in place: cards whose
    // submission is unchanged stay as they are, changed ones are updated where
    // they stand, those gone are taken off and new ones put at their places.
    void showList();
    void showCounts();
    void showPlaceholder(bool loading);
    void dropPlaceholder();
    void makeMissingCards();
    QFrame *gradeRow(const FirestoreDoc &submission, QWidget *parent);
    QWidget *addFace(const FirestoreDoc &submission, QFrame *card);
    void updateCard(Shown &shown, const FirestoreDoc &submission);
    void removeCard(const QString &submissionId);
    void focusAwayFrom(QFrame *leaving);
    void keepInTabOrder(QFrame *card);
    void addRecordLines(const FirestoreDoc &submission, QFrame *card);
    void toggleRecords(const QString &submissionId);
    void showRecords(const QString &submissionId, bool shown);
    QFrame *cardOf(const QString &submissionId) const;
    void setBusyShown(const QString &submissionId, bool busy);
    void act(const QString &submissionId, const QString &status);
    void setFilter(const QString &filter);

    AcademicsService &academics_;
    SchoolSettingsService &settings_;
    QString schoolId_;
    cloud::ListenerRegistration schoolListener_;
    cloud::ListenerRegistration gradesListener_;
    std::optional<QList<FirestoreDoc>> submissions_;
    QString workflow_;
    QString filter_;
    std::optional<QString> expandedId_;
    std::optional<QString> busyId_;
    // The submissions the list shows, in order; the cards made so far, by
    // submission id. The cards in the column are always those of `visible_`
    // that have one, in its order; the rest are still to be made.
    QList<FirestoreDoc> visible_;
    QHash<QString, Shown> cards_;

    QLabel *workflowLine_ = nullptr;
    QList<Chip *> chips_;
    QVBoxLayout *column_ = nullptr;  // the page's
    QVBoxLayout *body_ = nullptr;
    QPointer<QWidget> placeholder_;  // the spinner, or the word that there is nothing
};

}  // namespace lorvane
