#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/utils/timetable_generator.h"
#include "platform/cloud/listener_registration.h"

#include <QByteArray>
#include <QFuture>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class AcademicsService;
class StudentsService;

namespace academics {
class IconBusyButton;
}

// The academics console's Timetable tab: the school's saved weekly timetable one
// class at a time with its PDF and spreadsheet exports, and, in generator mode,
// the three-step builder whose result it saves as the one current timetable.
class TimetableTab : public QWidget {
    Q_OBJECT
public:
    // How exports leave the program. The entry installs the printing plug-in's
    // sharing; without it the PDF export does nothing. Without a downloads
    // folder the user's standard one is used, else the temporary folder.
    struct ExportServices {
        std::function<QFuture<bool>(const QByteArray &pdf, const QString &fileName)> sharePdf;
        std::function<QString()> downloadsFolder;
    };
    static void setExportServices(ExportServices services);

    TimetableTab(AcademicsService &academics, StudentsService &students, const QString &schoolId,
                 QWidget *parent = nullptr);
    ~TimetableTab() override;

    // The day plan as the document builder takes it.
    static QList<TimetableSlot> exportSlots();
    // A stored timestamp as "5/3/2025" in local time; anything else as empty text.
    static QString fmtTs(const FirestoreDoc &saved);
    // "Timetable-", the class name made safe for any file system, and the extension.
    static QString exportFileName(const QString &className, const QString &extension);

    bool inGeneratorMode() const { return generatorMode_; }
    int builderStep() const { return step_; }

private:
    void showSaved();
    void redrawSaved();
    QString shownClass() const;
    void downloadExcel(const FirestoreDoc &saved, const QString &className);
    void downloadPdf(const FirestoreDoc &saved, const QString &className);

    void openGenerator();
    void closeGenerator();
    void clearBuilder();
    void setStep(int step);
    void refreshStep();
    void generate();
    void save();

    AcademicsService &academics_;
    StudentsService &students_;
    QString schoolId_;
    cloud::ListenerRegistration savedListener_;
    cloud::ListenerRegistration classesListener_;
    bool savedKnown_ = false;
    std::optional<FirestoreDoc> saved_;
    QStringList classes_;
    QString chosen_;
    bool pdfBusy_ = false;

    bool generatorMode_ = false;
    int step_ = 1;
    QList<timetable::Stream> selected_;
    timetable::SubjectMapping mapping_;
    bool oneIctClassAtATime_ = true;
    std::optional<timetable::GeneratedTimetable> result_;
    bool saving_ = false;

    QStackedWidget *pages_;
    QVBoxLayout *savedBody_;
    QWidget *generatorPage_;
    QVBoxLayout *indicatorHolder_;
    QVBoxLayout *stepHolder_;
    QWidget *stepView_ = nullptr;
};

}  // namespace lorvane
