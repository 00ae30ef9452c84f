/*
 * Prepares data, sign-in and callables for central administrator tests, and offers helpers that
 * work widgets as a user would. A test seeds documents through the store, signs in, and installs
 * the callables if the screen needs them. Store and identity service come from the shell fixture;
 * the invoker is a process-wide hook that points back into this object, so TearDown has to unhook
 * it.
 */
#pragma once

// A signed-in central administrator of organisation "O" over a fresh embedded
// store judged by the server's access rules, with helpers that seed campuses
// and route the transfer callables to the server side's own handlers.

#include "lib/services/cloud_functions.h"
#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_theme.h"
#include "platform/server/callables.h"
#include "records/school_records.h"
#include "school_server/portal_callables.h"
#include "school_server/school_accounts.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QToolButton>
#include "platform/core/futures.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace lorvane::test {

class CentralAdminFixture : public ShellFixture {
protected:
    static inline const QString kOrg = QStringLiteral("O");

    void SetUp() override
    {
        ShellFixture::SetUp();
        AppTheme::light().apply(*qApp);
    }
    void TearDown() override
    {
        // The invoker goes first because it uses the registry freed on the next line. The light
        // theme is put back for the next test, whatever this one applied.
        CloudFunctions::setInvoker({});
        callables_.reset();
        AppTheme::light().apply(*qApp);
        ShellFixture::TearDown();
    }

    // Signs in the central administrator and from then on judges the program's
    // reads and writes by the server's rules.
    QString signInCentralAdmin(const QString &orgId = kOrg, const QString &displayName = QStringLiteral("Kofi Boateng"))
    {
        cloud::ValueMap extra{{QStringLiteral("displayName"), displayName}};
        // An empty id leaves the field out, which gives an administrator who belongs to no
        // organisation.
        if (!orgId.isEmpty())
            extra.insert(QStringLiteral("organizationId"), orgId);
        uid_ = signInAs(QStringLiteral("central_admin"), QString(), extra);
        useServerAccessRules();
        return uid_;
    }

    void seedOrg(const QString &name = QStringLiteral("Golden Star Schools"), const QString &type = QStringLiteral("branch"),
                 const QStringList &schoolIds = {})
    {
        cloud::ValueList ids;
        for (const QString &id : schoolIds)
            ids.append(id);
        cloud::ValueMap data{{QStringLiteral("name"), name}, {QStringLiteral("schoolIds"), ids}};
        // An empty type is likewise left out of the document, not stored as empty text.
        if (!type.isEmpty())
            data.insert(QStringLiteral("type"), type);
        await(db_->set(cloud::DocumentPath({QStringLiteral("organizations"), kOrg}), data));
    }

    void seedCampus(const QString &id, const QString &name, std::optional<qint64> students,
                    const QString &orgId = kOrg)
    {
        cloud::ValueMap data{{QStringLiteral("name"), name}, {QStringLiteral("organizationId"), orgId}};
        // No value leaves the count out, so a campus whose count is unknown can be told from one
        // with 0 students.
        if (students)
            data.insert(QStringLiteral("studentCount"), *students);
        await(db_->set(records::schoolDoc(id), data));
    }

    QList<cloud::DocumentSnapshot> stored(const cloud::CollectionPath &path)
    {
        return await(db_->get(cloud::Query::collection(path))).documents;
    }

    // The transfer callables as the server runs them, for whoever is signed in.
    void useTransferCallables()
    {
        // Held weakly so that the registry does not keep the identity service alive; the lookup
        // below locks it for each question.
        std::weak_ptr<auth::IdentityService> identity = identity_;
        callables_ = std::make_unique<server::CallableRegistry>(
            db_,
            [identity](const QString &uid) -> std::optional<server::AccountState> {
                // Only the signed-in user's email is known here. For another uid the answer is
                // still an account state, with an empty email, and not nullopt.
                if (auto client = identity.lock(); client && client->currentUser() && client->currentUser()->uid == uid)
                    return server::AccountState{client->currentUser()->email, false};
                return server::AccountState{QString(), false};
            },
            server::schoolAccountSchema());
        server::registerPortalCallables(*callables_);
        CloudFunctions::setInvoker([this](const QString &, const QString &name, const cloud::ValueMap &data) {
            // The user is read at each call, so a change of sign-in takes effect without
            // installing the callables again. With nobody signed in the caller's uid is empty.
            const auto user = identity_->currentUser();
            return callables_->call(name, data, server::Principal{user ? user->uid : QString()});
        });
    }

    template <typename T = QAbstractButton>
    static T *named(QWidget *root, const QString &objectName)
    {
        // Returns null when nothing matches; click() reports that as a failure.
        return root->findChild<T *>(objectName);
    }

    static QStringList texts(QWidget *root, const QString &objectName)
    {
        QStringList out;
        for (QLabel *label : root->findChildren<QLabel *>(objectName)) {
            // Judged relative to root, so labels count even if root itself is not shown, while
            // those hidden inside it are skipped.
            if (label->isVisibleTo(root))
                out.append(label->text());
        }
        return out;
    }

    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        processEvents();
    }

    static void typeInto(QLineEdit *field, const QString &text)
    {
        // Replaces the content through key presses, so the field reacts as to real typing, which
        // setText() would not bring about. An empty text just clears it.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    static void chooseEntry(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        // Sent by hand because setCurrentIndex() does not emit it, and a user's choice would.
        emit box->activated(index);
        processEvents();
    }

    // The error code a future fails with, or empty when it succeeds.
    template <typename T>
    static QString failureCode(QFuture<T> future)
    {
        // Waits for the future to settle. Only Error is turned into a code; another kind of
        // exception passes through to the test.
        try {
            await(std::move(future));
        } catch (const Error &e) {
            return e.code();
        }
        return QString();
    }

    QString uid_;
    std::unique_ptr<server::CallableRegistry> callables_;
};

}  // namespace lorvane::test
