#pragma once

// A fresh store with one school, an administrator signed in to it, and helpers
// that seed the school's records as the other screens would have written them.

#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_theme.h"
#include "platform/core/clock.h"

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>
#include <QPushButton>
#include <QTest>

namespace lorvane::test {

class AdminFixture : public ShellFixture {
protected:
    static inline const QString kSchool = QStringLiteral("school-1");

    void SetUp() override
    {
        ShellFixture::SetUp();
        setSchool(kSchool, QStringLiteral("active"));
    }
    void TearDown() override
    {
        AppTheme::light().apply(*qApp);
        ShellFixture::TearDown();
        // Deliveries still queued for listeners that are gone are run (and so
        // released) now, not while the application object is torn down.
        processEvents();
    }

    cloud::DocumentPath schoolPath() const { return cloud::DocumentPath({QStringLiteral("schools"), kSchool}); }
    cloud::CollectionPath collection(const QString &id) const
    {
        return cloud::CollectionPath({QStringLiteral("schools"), kSchool, id});
    }
    cloud::ValueMap schoolData() { return document(schoolPath()).data; }

    // Adds records in batches of the largest allowed size.
    void addAll(const QString &collectionId, const QList<cloud::ValueMap> &records)
    {
        for (qsizetype start = 0; start < records.size(); start += cloud::kMaxBatchOperations) {
            cloud::WriteBatch batch;
            for (qsizetype i = start; i < std::min<qsizetype>(records.size(), start + cloud::kMaxBatchOperations); ++i)
                batch.set(collection(collectionId).doc(db_->newId()), records.at(i));
            await(db_->commit(batch));
        }
    }

    static cloud::ValueMap student(const QString &lastName, const cloud::Value &category, const QString &gender,
                                   bool active = true)
    {
        cloud::ValueMap data{{QStringLiteral("firstName"), QStringLiteral("Ama")},
                             {QStringLiteral("lastName"), lastName},
                             {QStringLiteral("gender"), gender},
                             {QStringLiteral("active"), active},
                             {QStringLiteral("createdAt"), QDateTime(QDate(2026, 9, 1), QTime(8, 0))}};
        if (!category.isNull())
            data.insert(QStringLiteral("category"), category);
        return data;
    }
    static cloud::ValueMap money(const cloud::Value &amount, const QDateTime &createdAt,
                                 const std::optional<QString> &status)
    {
        cloud::ValueMap data{{QStringLiteral("amount"), amount}, {QStringLiteral("createdAt"), createdAt}};
        if (status)
            data.insert(QStringLiteral("status"), *status);
        return data;
    }

    // The visible push button (or other button) whose accessible name is `name`.
    template <typename T = QAbstractButton>
    static T *button(const QWidget *root, const QString &name)
    {
        for (T *candidate : root->findChildren<T *>()) {
            if (candidate->accessibleName() == name && candidate->isVisibleTo(root->window()))
                return candidate;
        }
        return nullptr;
    }
    static void click(QAbstractButton *target)
    {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton);
        processEvents();
    }
};

}  // namespace lorvane::test
