/*
 * Reopens the identity service over the shell fixture's store so that its mail lands in the
 * outbox, and gives tests helpers to seed records and to find, read and press widgets by object
 * name. A test signs in first, then seeds, then builds a screen. Each seeding helper waits for its
 * write, so the data is stored before the screen starts to read.
 */
#pragma once

// The platform operator signed in over a fresh embedded store judged by the
// server's access rules, with password-reset mail queued in the server's outbox.

#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_theme.h"
#include "platform/auth/identity_service.h"
#include "platform/server/mail_outbox.h"
#include "records/school_records.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace lorvane::test {

class ConsoleFixture : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        AppTheme::light().apply(*qApp);
        // The identity service sends its reset mail through the server's outbox,
        // as the server runtime wires it.
        container_.reset();
        // The container and the app go before the identity service they were set up with, and come
        // back below once its replacement is open.
        CloudApp::shutdown();
        identity_.reset();
        outbox_ = std::make_unique<server::MailOutbox>(db_, server::SmtpSettings{});
        auth::IdentityOptions options;
        options.databaseFile = dir_.filePath(QStringLiteral("identity.db"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        options.mailSink = outbox_->sink();
        identity_ = auth::IdentityService::open(options);
        CloudApp::initialize({db_, identity_});
        container_ = std::make_unique<ProviderContainer>();
    }
    void TearDown() override
    {
        // Runs even when a test stopped at a fatal check under the dark theme, so the application
        // shared by all tests is light again.
        AppTheme::light().apply(*qApp);
        ShellFixture::TearDown();
        // Goes last because the identity service was opened with this outbox's sink.
        outbox_.reset();
    }

    // The rules are turned on after the account is made, so they judge what the test does and not
    // this setup.
    QString signInOperator()
    {
        const QString uid = signInAs(QStringLiteral("super_admin"), QString(),
                                     {{QStringLiteral("displayName"), QStringLiteral("Yaw Darko")}});
        useServerAccessRules();
        return uid;
    }

    // An empty status leaves the field out instead of storing an empty string. Entries of extra
    // are written last and replace a default with the same key.
    void seedSchool(const QString &id, const QString &name, const QString &status = QStringLiteral("active"),
                    cloud::ValueMap extra = {})
    {
        cloud::ValueMap data{{QStringLiteral("name"), name},
                             {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}};
        if (!status.isEmpty())
            data.insert(QStringLiteral("status"), status);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        await(db_->set(records::schoolDoc(id), data));
    }

    void seedUser(const QString &uid, const QString &schoolId, const QString &role, const QString &name,
                  cloud::ValueMap extra = {})
    {
        cloud::ValueMap data{{QStringLiteral("displayName"), name},
                             {QStringLiteral("email"), uid + QStringLiteral("@school.gh")}};
        if (!schoolId.isEmpty())
            data.insert(QStringLiteral("schoolId"), schoolId);
        if (!role.isEmpty())
            data.insert(QStringLiteral("role"), role);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        await(db_->set(cloud::DocumentPath({QStringLiteral("users"), uid}), data));
    }

    // Ids run from s0, so 3 writes s0, s1 and s2, and a second call for the same school overwrites
    // instead of adding.
    void seedStudents(const QString &schoolId, int active)
    {
        for (int i = 0; i < active; ++i)
            await(db_->set(records::schoolCollection(schoolId, QStringLiteral("students")).doc(QStringLiteral("s%1").arg(i)),
                           {{QStringLiteral("active"), true}, {QStringLiteral("name"), QStringLiteral("Kojo")}}));
    }

    cloud::ValueMap stored(const cloud::DocumentPath &path) { return await(db_->get(path)).data; }

    QList<cloud::DocumentSnapshot> queuedMail()
    {
        return await(db_->get(cloud::Query::collection(
                                  cloud::CollectionPath::root(QString::fromLatin1(server::kMailOutboxCollection)))))
            .documents;
    }

    // Screens redraw by replacing their widgets; the replaced ones go at the next
    // turn of the loop, so lookups first let them go.
    static void settle()
    {
        processEvents();
        // Qt's processEvents() does not carry out pending deleteLater() requests. Without this
        // line a lookup could return the replaced widget, which has the same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Pointers taken before a redraw may be dangling after this call, so look widgets up again
    // instead of keeping them.
    template <typename T = QWidget>
    static T *named(QWidget *root, const QString &objectName)
    {
        settle();
        return root ? root->findChild<T *>(objectName) : nullptr;
    }

    // Tests also check absence by the "<missing" prefix.
    static QString textOf(QWidget *root, const QString &objectName)
    {
        auto *label = named<QLabel>(root, objectName);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(objectName);
    }

    // A null widget fails the test but returns only from here; the caller goes on.
    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
        settle();
    }

    std::unique_ptr<server::MailOutbox> outbox_;
};

}  // namespace lorvane::test
