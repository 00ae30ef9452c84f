#pragma once

// A fresh store with one school and its administrator signed in, every read and
// write of the screens judged by the server's access rules; helpers to seed the
// records the teacher portal would have written and to find what a user sees.

#include "lib/services/academics_service.h"
#include "lib/services/people_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/services/students_service.h"
#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_theme.h"
#include "platform/core/clock.h"
#include "readable_text.h"
#include "records/school_records.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace lorvane::test {

namespace f = records::field;

class ConsoleFixture : public ShellFixture {
protected:
    static inline const QString kSchool = QStringLiteral("school-1");

    void SetUp() override
    {
        ShellFixture::SetUp();
        AppTheme::light().apply(*qApp);
        setSchool(kSchool, QStringLiteral("active"));
    }
    void TearDown() override
    {
        screen_.reset();
        AppTheme::light().apply(*qApp);
        processEvents();
        ShellFixture::TearDown();
        processEvents();
    }

    // What the portal hands its pages: the container's services, on the store
    // of the moment (judged by the access rules once the administrator signed in).
    AcademicsService &academics() { return container_->academics(); }
    SchoolSettingsService &schoolSettings() { return container_->schoolSettings(); }
    StudentsService &students() { return container_->students(); }
    PeopleService &people() { return container_->people(); }

    void signInAdmin()
    {
        useServerAccessRules();
        signInAs(QStringLiteral("admin"));
    }
    // Stands the program's clock at a local moment.
    void setToday(const QDate &day, const QTime &time = QTime(10, 0))
    {
        clock_ = std::make_unique<ScopedClock>(std::make_shared<ManualClock>(QDateTime(day, time).toUTC()));
    }

    cloud::CollectionPath collection(const QString &name) const { return records::schoolCollection(kSchool, name); }
    void put(const QString &collectionName, const QString &id, const cloud::ValueMap &data)
    {
        await(db_->set(collection(collectionName).doc(id), data));
    }
    std::optional<cloud::ValueMap> stored(const QString &collectionName, const QString &id)
    {
        const auto snapshot = document(collection(collectionName).doc(id));
        return snapshot.exists ? std::optional(snapshot.data) : std::nullopt;
    }
    QList<cloud::DocumentSnapshot> all(const QString &collectionName)
    {
        return await(db_->get(cloud::Query::collection(collection(collectionName)))).documents;
    }
    void addStudent(const QString &id, const QString &firstName, const QString &lastName, const QString &className)
    {
        put(records::collection::students, id,
            {{f::firstName, firstName}, {f::lastName, lastName}, {f::className, className}, {f::active, true}});
    }

    template <typename T>
    T *open(T *screen, int width = 1280, int height = 900)
    {
        screen_.reset(screen);
        screen->resize(width, height);
        screen->show();
        processEvents();
        return screen;
    }

    // A button's label as the user reads it ("&&" shows as "&").
    static QString shown(const QAbstractButton *b) { return QString(b->text()).replace(QStringLiteral("&&"), QStringLiteral("&")); }
    // The visible button whose label, or failing that accessible name, is `text`.
    QAbstractButton *button(const QString &text) const
    {
        for (QAbstractButton *b : screen_->findChildren<QAbstractButton *>())
            if (b->isVisibleTo(screen_.get()) && (shown(b) == text || (b->text().isEmpty() && b->accessibleName() == text)))
                return b;
        return nullptr;
    }
    QStringList buttonTexts(QWidget *root) const
    {
        QStringList texts;
        for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
            if (b->isVisibleTo(screen_.get()) && !b->text().isEmpty())
                texts << shown(b);
        return texts;
    }
    QStringList texts(const QString &objectName = {}, QWidget *root = nullptr) const
    {
        QStringList shown;
        root = root ? root : screen_.get();
        for (QLabel *label : root->findChildren<QLabel *>(objectName))
            if (label->isVisibleTo(screen_.get()))
                shown << label->text();
        return shown;
    }
    bool shows(const QString &text) const { return texts().contains(text); }
    QComboBox *dropDown(const QString &name) const
    {
        for (QComboBox *box : screen_->findChildren<QComboBox *>())
            if (box->accessibleName() == name && box->isVisibleTo(screen_.get()))
                return box;
        return nullptr;
    }
    void choose(const QString &dropDownName, const QString &text)
    {
        QComboBox *box = dropDown(dropDownName);
        ASSERT_NE(box, nullptr) << dropDownName.toStdString();
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
        processEvents();
    }
    void click(QAbstractButton *target)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isEnabled());
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        processEvents();
    }
    // Each theme in turn: every text on the screen stays readable.
    void expectReadableInBothThemes(const QString &where)
    {
        expectReadableText(screen_.get(), where + QStringLiteral(" (light)"));
        AppTheme::dark().apply(*qApp);
        processEvents();
        expectReadableText(screen_.get(), where + QStringLiteral(" (dark)"));
        AppTheme::light().apply(*qApp);
        processEvents();
    }

    std::unique_ptr<QWidget> screen_;
    std::unique_ptr<ScopedClock> clock_;
};

}  // namespace lorvane::test
