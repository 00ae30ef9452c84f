#pragma once

#include "lib/screens/shared/family/family_kit.h"
#include "lib/services/student_data_service.h"

#include <functional>

class QPushButton;

namespace lorvane {

class FeePosition;

// Published grades of the shown student by year and term, with a term filter
// and the average, behind the fee lock: while money is owed, the grades stay
// hidden under a card that states the balance and leads to the fees.
class GradesView : public family::FamilyScreen {
    Q_OBJECT
public:
    enum class Face { Loading, Empty, NotLinked, Grades, Locked };

    Face face() const { return face_; }
    QString selectedTerm() const { return term_; }
    // Shows the entries of one term ("1", "2", "3") or of all ("all").
    void selectTerm(const QString &term);
    QPushButton *goToFeesButton() const { return goToFees_; }

protected:
    struct Config {
        Texts texts;
        QString notLinked;
        QString emptyHint;
        std::function<QWidget *()> feesScreen;  // the page "Go to Fees" opens
    };
    GradesView(FamilyRole role, Config config, bool asPage, QWidget *parent);

    void rebuild() override;

private:
    void followGrades();
    QWidget *termChips(QWidget *parent);
    void buildBody(const QList<StudentGradeEntry> &entries);
    void feeLockOverlay(double outstanding);

    Config config_;
    Face face_ = Face::Loading;
    QString term_ = QStringLiteral("all");
    QString gradesKey_;
    std::optional<QList<FirestoreDoc>> submissions_;
    cloud::ListenerRegistration gradesListener_;
    FeePosition *fees_;
    QPushButton *goToFees_ = nullptr;
};

}  // namespace lorvane
