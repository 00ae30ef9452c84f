/*
 * Builds a provider container on top of the cloud fixture for each test, and drives Qt widgets by
 * their visible text or accessible name. SetUp stores an active school but signs nobody in, so a
 * test calls signInAdmin itself. Students are then seeded and read back directly through the
 * database, while find and button locate the widgets that click, type and choose operate.
 */
#pragma once

// An administrator of "school-1" signed in over a fresh store judged by the
// server's access rules, with helpers to seed students and read them back.

#include "lib/providers/provider_container.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/services/cloud_fixture.h"
#include "lib/theme/app_theme.h"
#include "platform/core/clock.h"
#include "platform/prefs/preferences.h"
#include "support/sign_in.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace lorvane::test {

class StudentsFixture : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        // Set before the container is built, so anything in it that reads preferences gets this
        // test's file.
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        ProviderContainer::Options options;
        // A fixed answer keeps the machine's own dark mode from affecting results.
        options.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(options);
        setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    }
    void TearDown() override
    {
        // The QApplication outlives each test, so a theme applied to it would otherwise carry over
        // into the next one.
        AppTheme::light().apply(*qApp);
        // The container goes first, and pending events run while the base fixture is still up.
        container_.reset();
        processEvents();
        CloudFixture::TearDown();
    }

    void signInAdmin(const QString &schoolId = QStringLiteral("school-1"))
    {
        useServerAccessRules();
        signInAs(QStringLiteral("admin"), {.email = QStringLiteral("ama@example.com"), .schoolId = schoolId},
                 *identity_, *db_);
    }

    static cloud::CollectionPath students(const QString &schoolId = QStringLiteral("school-1"))
    {
        return cloud::CollectionPath({QStringLiteral("schools"), schoolId, QStringLiteral("students")});
    }

    // Writes under school-1 even when signInAdmin was given another school. Returns the string
    // that the add yields.
    QString addStudent(const cloud::ValueMap &fields)
    {
        return await(db_->add(students(), fields));
    }

    cloud::ValueMap storedStudent(const QString &id)
    {
        return document(students().doc(id)).data;
    }

    template <typename T = QWidget>
    static T *find(const QWidget *root, const QString &accessibleName)
    {
        for (T *child : root->findChildren<T *>()) {
            // Visibility is judged relative to the window, so a match counts even if the window
            // itself is not shown, but not if it or a parent in between is hidden.
            if (child->accessibleName() == accessibleName && child->isVisibleTo(root->window()))
                return child;
        }
        return nullptr;
    }

    template <typename T = QAbstractButton>
    static T *button(const QWidget *root, const QString &text)
    {
        for (T *child : root->findChildren<T *>()) {
            if ((child->text() == text || child->accessibleName() == text) && child->isVisibleTo(root->window()))
                return child;
        }
        return nullptr;
    }

    static void click(QWidget *widget)
    {
        // A failed ASSERT returns from this helper only; the calling test runs on unless it checks
        // for fatal failures.
        ASSERT_NE(widget, nullptr);
        // A person clicks what is laid out: let a panel that just opened settle.
        processEvents();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Types into a line edit as a person would: focus, select all, keys.
    static void type(QLineEdit *edit, const QString &text)
    {
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        // Typing an empty string would send no keys and leave the old text, so Backspace deletes
        // the selection instead.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    // Picks the entry shown as `text` the way the keyboard does.
    static void choose(QComboBox *box, const QString &text)
    {
        ASSERT_NE(box, nullptr);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setFocus();
        box->setCurrentIndex(index);
        // Qt emits activated only for user interaction, not for setCurrentIndex, so it is raised
        // by hand, after the index has changed.
        emit box->activated(index);
    }

    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace lorvane::test
