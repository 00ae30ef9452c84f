/*
 * Prepares the store, theme, fonts and print services for the teacher page tests and puts them
 * back afterwards. SetUp replaces preview, printing and sharing with functions that run the
 * document builder at once and keep the bytes in the members at the end of the class, where tests
 * read them. The seeding helpers each wait for their write, so the data is stored when they
 * return. A test calls signInTeacher() itself, and setNow() if it depends on the date, before it
 * opens a page.
 */
#pragma once

// A signed-in teacher of "school-1" over a fresh embedded store, with helpers
// that seed the teacher's staff profile, students, published results,
// registers and the timetable, and printing services that keep what they
// were handed.

#include "../documents/document_readers.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/document_export/document_export.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <memory>

namespace lorvane::test {

class TeacherFixture : public ShellFixture {
protected:
    static inline const QString kSchool = QStringLiteral("school-1");

    void SetUp() override
    {
        // The base class goes first, since the rest builds on what it prepares.
        ShellFixture::SetUp();
        AppTheme::light().apply(*qApp);
        DocumentExport::setFontDirectory(QStringLiteral(LORVANE_DOCUMENT_FONT_DIR));
        DocumentExport::setLogoFetcher({});
        teacher::PrintServices services;
        // Builds the document straight away with a default page layout and returns a plain label
        // in place of the real preview. Tests can therefore read previewed_ as soon as it is
        // filled.
        DocumentPreviewPage::setPreviewFactory([this](printing::DocumentBuilder builder,
                                                      const printing::PreviewOptions &options, QWidget *parent) {
            previewed_ = builder(QPageLayout());
            previewOptions_ = options;
            return new QLabel(QStringLiteral("preview"), parent);
        });
        services.printDocument = [this](printing::DocumentBuilder builder, const QString &jobName) {
            // Letter, landscape and without margins, unlike the default layout given to the
            // preview, so a builder that follows the layout it is handed gives a different
            // document here.
            printed_ = builder(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF()));
            printJob_ = jobName;
            // A future that is already finished with true reports success without any waiting.
            return QtFuture::makeReadyFuture(true);
        };
        services.sharePdf = [this](const QByteArray &pdf, const QString &fileName) {
            shared_ = pdf;
            sharedName_ = fileName;
            return QtFuture::makeReadyFuture(true);
        };
        // Handed over by move, so both functions must be set before this line.
        teacher::setPrintServices(std::move(services));
    }
    // The functions installed in SetUp capture this fixture, so they have to be taken out before
    // it is destroyed. The clock and the theme are shared by the whole process and would otherwise
    // carry over into the next test.
    void TearDown() override
    {
        teacher::setPrintServices({});
        DocumentPreviewPage::setPreviewFactory({});
        setClock(nullptr);
        AppTheme::light().apply(*qApp);
        ShellFixture::TearDown();
    }

    // Stops the clock at a local moment.
    void setNow(const QDateTime &local) { setClock(std::make_shared<ManualClock>(local.toUTC())); }

    // Returns the user's id, which addProfile() and documents with a teacherId need.
    QString signInTeacher(cloud::ValueMap extra = {}) { return signInAs(QStringLiteral("teacher"), kSchool, extra); }

    // Tied to the user by the userId field, not by the document's id; each call adds another
    // profile.
    void addProfile(const QString &uid, const cloud::ValueList &classes, const cloud::ValueList &subjects = {})
    {
        await(db_->add(collection(QStringLiteral("staffProfiles")),
                       {{QStringLiteral("userId"), uid},
                        {QStringLiteral("assignedClasses"), classes},
                        {QStringLiteral("teachingSubjects"), subjects}}));
    }

    cloud::CollectionPath collection(const QString &name) const { return records::schoolCollection(kSchool, name); }

    // Returns the new document's id, which results and registers use to refer to the pupil. Fields
    // in extra are written last and win over the defaults, so a test can pass active as false.
    QString addStudent(const QString &first, const QString &last, const QString &className,
                       cloud::ValueMap extra = {})
    {
        cloud::ValueMap data{{QStringLiteral("firstName"), first},
                             {QStringLiteral("lastName"), last},
                             {QStringLiteral("className"), className},
                             {QStringLiteral("active"), true}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        return await(db_->add(collection(QStringLiteral("students")), data));
    }

    // The marks are store values, not numbers, so a test can give them as text, as they are in
    // these tests, or as another type.
    struct Result {
        QString studentId;
        cloud::Value rawSba, rawExam, score;
    };
    // Adds a new submission on each call, even for the same class, subject and term, which lets a
    // test publish a later one that replaces the first. The default status is published; another
    // can be passed to see it left out.
    QString publish(const QString &className, const QString &subject, const QString &term,
                    const QList<Result> &results, const QDateTime &createdAt,
                    const std::optional<QString> &year = QStringLiteral("2025/2026"),
                    const QString &status = QStringLiteral("published"), cloud::ValueMap extra = {})
    {
        cloud::ValueList rows;
        for (const Result &r : results)
            rows.append(cloud::ValueMap{{QStringLiteral("studentId"), r.studentId},
                                        {QStringLiteral("rawSba"), r.rawSba},
                                        {QStringLiteral("rawExam"), r.rawExam},
                                        {QStringLiteral("score"), r.score}});
        cloud::ValueMap data{{QStringLiteral("className"), className},
                             {QStringLiteral("subject"), subject},
                             {QStringLiteral("term"), term},
                             {QStringLiteral("status"), status},
                             {QStringLiteral("records"), rows},
                             {QStringLiteral("createdAt"), cloud::Timestamp::fromDateTime(createdAt)}};
        // Without a year the key is missing altogether, which is not the same as an empty year.
        if (year)
            data.insert(QStringLiteral("academicYear"), *year);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        return await(db_->add(collection(QStringLiteral("grades")), data));
    }

    // The id is made of class and date, as in "Basic 5_2025-09-08", so a second call for the same
    // class and day writes to the same document instead of adding one.
    void addRegister(const QString &className, const QString &date, const QList<std::pair<QString, QString>> &marks)
    {
        cloud::ValueList rows;
        for (const auto &[id, status] : marks)
            rows.append(cloud::ValueMap{{QStringLiteral("studentId"), id}, {QStringLiteral("status"), status}});
        await(db_->set(cloud::DocumentPath({QStringLiteral("schools"), kSchool, QStringLiteral("attendance"),
                                            className + QLatin1Char('_') + date}),
                       {{QStringLiteral("className"), className},
                        {QStringLiteral("date"), date},
                        {QStringLiteral("records"), rows}}));
    }

    // Reads the collection from the store itself, so a test can check what a page has written.
    QList<cloud::DocumentSnapshot> stored(const QString &name)
    {
        return await(db_->get(cloud::Query::collection(collection(name)))).documents;
    }

    // Texts of the visible labels under `root` with this object name, in order.
    static QStringList texts(QWidget *root, const QString &objectName)
    {
        QStringList found;
        // Visibility is judged relative to root, so the labels count even if root itself is not on
        // screen.
        for (QLabel *label : root->findChildren<QLabel *>(objectName))
            if (label->isVisibleTo(root))
                found.append(label->text());
        return found;
    }

    // Gives null if no child has this name and type.
    template <typename T = QWidget>
    static T *named(QWidget *root, const QString &objectName)
    {
        return root->findChild<T *>(objectName);
    }

    static void chooseEntry(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        // findText returns -1 for a missing entry; without this stop the loop below would press Up
        // for ever, as the index never gets there.
        ASSERT_GE(index, 0) << text.toStdString();
        // Keys move one entry at a time, so the box passes through the entries in between and the
        // page may react to each of them.
        box->setFocus();
        // Key presses, as a person would use the drop-down without its popup.
        while (box->currentIndex() != index)
            QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }

    // Empty until a preview is opened, which is what tests wait on; a later preview overwrites it.
    QByteArray previewed_;
    printing::PreviewOptions previewOptions_;
    // Filled by the print service, together with the job name, and not by the preview.
    QByteArray printed_;
    QString printJob_;
    // The bytes and file name last handed to the share service.
    QByteArray shared_;
    QString sharedName_;
};

}  // namespace lorvane::test
