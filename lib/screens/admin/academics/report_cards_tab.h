#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace lorvane {

class AcademicsService;
class StudentsService;

// The academics console's Report Cards tab, read-only: how far a class is from
// complete report cards for a term (students with published grades, the class
// average, published batches, attendance days), chosen through a filter console
// of class, term, academic year and status.
class ReportCardsTab : public QWidget {
    Q_OBJECT
public:
    // "2024/2025" from September 2024 to August 2025.
    static QString academicYear(const QDate &date);
    // The two years before the current one, the current one and the next.
    static QStringList academicYearOptions(const QDate &date);

    ReportCardsTab(AcademicsService &academics, StudentsService &students, const QString &schoolId,
                   QWidget *parent = nullptr);
    ~ReportCardsTab() override;

    // The class report cards page (preview, print and share each pupil's
    // card) opened from this tab, for the class, term and year chosen, with
    // every class that has published grades that term to pick from. The
    // program installs the page; until then the button only announces it.
    struct ClassCardsRequest {
        QString schoolId;
        QStringList classes;
        QString className;
        QString term;
        QString academicYear;
    };
    static void setClassCardsPage(std::function<QWidget *(const ClassCardsRequest &)> factory);
    QPushButton *openCardsButton() const { return openCards_; }

signals:
    void classCardsRequested(const lorvane::ReportCardsTab::ClassCardsRequest &request);

private:
    void openClassCards();
    // The classes with grades published for the term and year chosen.
    QStringList publishedClasses() const;
    QString effectiveClass() const;
    QString effectiveYear() const;
    void follow();
    void resetFilters();
    void redraw();
    void refreshFilters();

    AcademicsService &academics_;
    StudentsService &studentsService_;
    QString schoolId_;
    cloud::ListenerRegistration classesListener_;
    cloud::ListenerRegistration gradesListener_;
    cloud::ListenerRegistration studentsListener_;
    cloud::ListenerRegistration daysListener_;
    QStringList classes_;
    QList<FirestoreDoc> published_;
    QList<FirestoreDoc> students_;
    QList<FirestoreDoc> days_;
    std::optional<QString> followedClass_;

    std::optional<QString> chosenClass_;
    QString term_ = QStringLiteral("1");
    std::optional<QString> chosenYear_;
    QString status_ = QStringLiteral("all");

    QComboBox *classBox_ = nullptr;
    QComboBox *termBox_ = nullptr;
    QComboBox *yearBox_ = nullptr;
    QComboBox *statusBox_ = nullptr;
    QHBoxLayout *figures_ = nullptr;
    QScrollArea *strip_ = nullptr;
    QLabel *notice_ = nullptr;
    QWidget *empty_ = nullptr;
    QPushButton *openCards_ = nullptr;
};

}  // namespace lorvane
