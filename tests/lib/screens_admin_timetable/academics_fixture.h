/*
 * Gives the tests of the subjects and timetable tabs a common start and a common way of looking at
 * widgets. Set-up prepares the store through the base class and then builds two services on it.
 * Tests write documents with put, act through find and click, and compare what the labels show
 * with what all or stored read back. The store helpers wait for their answer, so a later line can
 * rely on an earlier write.
 */
#pragma once

// A fresh embedded store with one school, the application's theme, and helpers
// to find what a user sees and read back what was stored.

#include "lib/services/academics_service.h"
#include "lib/services/students_service.h"
#include "lib/services/cloud_fixture.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/widgets/elided_label.h"
#include "readable_text.h"
#include "records/school_records.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace lorvane::test {

inline const QString kSchool = QStringLiteral("school-1");

class AcademicsFixture : public CloudFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the services below are built on the store behind db_.
        CloudFixture::SetUp();
        AppTheme::light().apply(*qApp);
        DocumentExport::setFontDirectory(QStringLiteral(LORVANE_DOCUMENT_FONT_DIR));
        setSchool(kSchool, QStringLiteral("active"));
        academics_ = std::make_unique<AcademicsService>(*db_);
        students_ = std::make_unique<StudentsService>(*db_);
    }
    void TearDown() override
    {
        // Queued events are delivered while the store still stands, before the base takes it down.
        processEvents();
        CloudFixture::TearDown();
    }

    // The service the tabs are built with, on the test's store.
    std::unique_ptr<AcademicsService> academics_;
    std::unique_ptr<StudentsService> students_;

    cloud::CollectionPath collection(const QString &name) const { return records::schoolCollection(kSchool, name); }
    void put(const QString &collectionName, const QString &id, const cloud::ValueMap &data)
    {
        await(db_->set(collection(collectionName).doc(id), data));
    }
    QList<cloud::DocumentSnapshot> all(const QString &collectionName)
    {
        return await(db_->get(cloud::Query::collection(collection(collectionName)))).documents;
    }
    // Callers take an empty map to mean that the document is gone, as the deletion test does.
    cloud::ValueMap stored(const QString &collectionName, const QString &id)
    {
        return document(collection(collectionName).doc(id)).data;
    }

    // The visible widget of type T whose text (or, failing that, accessible name) is `text`.
    template <typename T = QAbstractButton>
    static T *find(QWidget *root, const QString &text)
    {
        for (T *w : root->findChildren<T *>()) {
            // Visibility is judged relative to root, so a widget on a hidden page is skipped even
            // if it was never hidden itself.
            if (!w->isVisibleTo(root))
                continue;
            QString shown;
            // Types without a usable text(), such as QComboBox, leave shown empty and are matched
            // by accessible name alone.
            if constexpr (std::is_base_of_v<QAbstractButton, T> || std::is_base_of_v<QLabel, T>)
                shown = w->text();
            // The match is exact: "Generate" does not find "Generate Timetable". A widget that
            // shows some other text is not found by its accessible name.
            if (shown == text || (shown.isEmpty() && w->accessibleName() == text))
                return w;
        }
        return nullptr;
    }
    // Without an object name the search covers all labels under root. Texts keep the order of
    // findChildren, which tests rely on when they compare whole lists.
    static QStringList visibleTexts(QWidget *root, const QString &objectName = {})
    {
        QStringList texts;
        for (QLabel *label : root->findChildren<QLabel *>(objectName))
            if (label->isVisibleTo(root))
                texts << label->text();
        return texts;
    }
    static QStringList elidedTexts(QWidget *root, const QString &objectName)
    {
        QStringList texts;
        for (ElidedLabel *label : root->findChildren<ElidedLabel *>(objectName))
            if (label->isVisibleTo(root))
                texts << label->text();
        return texts;
    }
    static bool shows(QWidget *root, const QString &text) { return visibleTexts(root).contains(text); }
    // An ASSERT leaves only this function, so after a failed click the calling test runs on with
    // the failure recorded.
    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        // Work the click has queued runs before the caller looks at the result.
        processEvents();
    }
};

}  // namespace lorvane::test
