/*
 * Puts a test between two views of one server runtime. Application code reaches the store through
 * CloudApp, whose database is a FailingWrites wrapped around the runtime's client, and reaches the
 * callables through the CloudFunctions invoker. The helpers seed and read through
 * runtime_->server() instead, so the failure switch doesn't touch them. SetUp must have run before
 * any helper is used, and signInTeacher fills uid_, which addDay stores as the teacher. The clock,
 * the services, the preferences location and the theme belong to the whole process, so TearDown
 * has to release them in order.
 */
#pragma once

// A signed-in teacher of school "A" over a fresh server runtime: the store
// judged by the school's access rules, the identity service and the real
// callables (absence messages land in the SMS outbox). The clock stands still
// on a chosen day; a switch makes the application's writes fail on purpose.

#include "lib/providers/provider_container.h"
#include "lib/services/cloud_app.h"
#include "lib/services/cloud_functions.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/shell_services.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "platform/prefs/preferences.h"
#include "school_server/portal_callables.h"
#include "school_server/server_runtime.h"
#include "support/sign_in.h"
#include "support/test_support.h"
#include "support/test_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>

namespace lorvane::cloud {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// Value; failed comparisons then show the value as text.
inline void PrintTo(const Value &value, std::ostream *out) { *out << value.debugString().toStdString(); }
}  // namespace lorvane::cloud

namespace lorvane::test {

// Forwards to the application's database; while `failing` is set every write
// fails as a lost connection would.
class FailingWrites final : public cloud::Database {
public:
    // Shares ownership of the inner database, which must not be null because the methods below
    // dereference it unchecked.
    explicit FailingWrites(std::shared_ptr<cloud::Database> inner) : inner_(std::move(inner)) {}
    // Read by commit at the moment it is called, so a commit already handed on is not affected by
    // a later change. Atomic, so it can be set while another thread is calling commit.
    std::atomic<bool> failing = false;

    // Reads and listeners are passed on whatever the switch says, so a screen can still load its
    // data while its saves fail.
    QString newId() override { return inner_->newId(); }
    QFuture<cloud::DocumentSnapshot> get(const cloud::DocumentPath &path) override { return inner_->get(path); }
    QFuture<cloud::QuerySnapshot> get(const cloud::Query &query) override { return inner_->get(query); }
    QFuture<cloud::AggregateSnapshot> aggregate(const cloud::Query &query, const QStringList &sumFields) override
    {
        return inner_->aggregate(query, sumFields);
    }
    QFuture<void> commit(const cloud::WriteBatch &batch) override
    {
        // The inner database is not reached on this path, so a refused batch leaves the store
        // exactly as it was.
        if (failing)
            return failedFuture<void>(Error(errc::Unavailable, QStringLiteral("The connection was lost.")));
        return inner_->commit(batch);
    }
    QFuture<void> runTransaction(std::function<void(cloud::Transaction &)> function) override
    {
        return inner_->runTransaction(std::move(function));
    }
    cloud::ListenerRegistration listen(const cloud::DocumentPath &path, QObject *context,
                                       cloud::DocumentCallback onSnapshot, cloud::ErrorCallback onError) override
    {
        return inner_->listen(path, context, std::move(onSnapshot), std::move(onError));
    }
    cloud::ListenerRegistration listen(const cloud::Query &query, QObject *context, cloud::QueryCallback onSnapshot,
                                       cloud::ErrorCallback onError) override
    {
        return inner_->listen(query, context, std::move(onSnapshot), std::move(onError));
    }

private:
    std::shared_ptr<cloud::Database> inner_;
};

// GoogleTest builds a new object for each test, so the members start empty; only the process-wide
// settings need putting back by hand.
class TeacherFixture : public ::testing::Test {
protected:
    // Used both in the paths of the records and as the school of the teacher's account; the two
    // have to agree for the teacher to belong to the seeded school.
    static inline const QString kSchool = QStringLiteral("A");
    static inline const QString kPassword = kTestPassword;

    // Wednesday 7 May 2025, mid-morning.
    static QDateTime wednesday() { return QDateTime(QDate(2025, 5, 7), QTime(10, 0)); }

    void SetUp() override
    {
        // A fatal failure here skips the rest of SetUp and the test body, but GoogleTest still
        // calls TearDown, whose resets accept pointers that are still null.
        ASSERT_TRUE(dir_.isValid());
        // The chosen time is local and is converted here, so the local day is 7 May in whatever
        // time zone the tests run.
        clock_ = std::make_shared<ManualClock>(wednesday().toUTC());
        // Installed before the runtime opens, so that start-up code asking this clock already sees
        // the chosen day.
        setClock(clock_);
        server::ServerOptions options;
        // Store, session and preferences all lie in this test's temporary directory, so nothing
        // carries over from one test to the next.
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime_ = server::ServerRuntime::open(options);
        // The pointer is kept as well as handed to CloudApp, so that a test can set
        // writes_->failing while the application is using the same object.
        writes_ = std::make_shared<FailingWrites>(runtime_->client());
        // The identity is passed as a shared_ptr with an empty owner: it points into runtime_ but
        // neither keeps it alive nor deletes it. CloudApp must therefore be shut down before
        // runtime_ is reset, as TearDown does.
        CloudApp::initialize(
            {writes_, std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), &runtime_->identity())});
        // The lambda holds a plain pointer to this fixture, so TearDown has to replace it before
        // the fixture and its runtime go away.
        CloudFunctions::setInvoker([this](const QString &, const QString &name, const cloud::ValueMap &data) {
            return runtime_->call(name, data);
        });
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        ProviderContainer::Options containerOptions;
        // Fixed to light, so results don't depend on the theme of the machine that runs the tests.
        containerOptions.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(containerOptions);
        AppTheme::light().apply(*qApp);
        seed(cloud::DocumentPath({QStringLiteral("schools"), kSchool}),
             {{QStringLiteral("name"), QStringLiteral("Accra Basic")},
              {QStringLiteral("status"), QStringLiteral("active")},
              {QStringLiteral("smsConfirmed"), true}});
    }

    void TearDown() override
    {
        // Users go before what they use: the container first, then the invoker and CloudApp, and
        // the runtime after them.
        container_.reset();
        // Lets events that are still queued run while the services they may call exist.
        processEvents();
        CloudFunctions::setInvoker({});
        CloudApp::shutdown();
        runtime_.reset();
        prefs::Preferences::setLocationForTests(QString());
        AppTheme::light().apply(*qApp);
        setClock(nullptr);
    }

    void setToday(const QDate &day, const QTime &time = QTime(10, 0))
    {
        // Local time turned into UTC, as in SetUp; without a time the clock stands at ten in the
        // morning of the given day.
        clock_->set(QDateTime(day, time).toUTC());
    }

    // Waits for the write to finish, so the next line of a test can rely on the data. It works
    // while writes_->failing is set.
    void seed(const cloud::DocumentPath &path, const cloud::ValueMap &data) { await(runtime_->server()->set(path, data)); }
    cloud::DocumentPath record(const QString &collection, const QString &id) const
    {
        // For example, record("students", "s1") is the path schools/A/students/s1.
        return cloud::DocumentPath({QStringLiteral("schools"), kSchool, collection, id});
    }
    // Reads from the server, not through the application, so a test sees what was really stored
    // and not what a screen believes it saved.
    cloud::ValueMap stored(const cloud::DocumentPath &path) { return await(runtime_->server()->get(path)).data; }
    QList<cloud::DocumentSnapshot> all(const QString &collection)
    {
        return await(runtime_->server()->get(
                         cloud::Query::collection(cloud::CollectionPath({QStringLiteral("schools"), kSchool, collection}))))
            .documents;
    }
    // The messages queued for the SMS gateway, as "to: message".
    QStringList outbox()
    {
        QStringList lines;
        // The outbox is a top-level collection, not one under the school, so record() and all()
        // can't reach it.
        const auto docs =
            await(runtime_->server()->get(cloud::Query::collection(cloud::CollectionPath({QStringLiteral("smsOutbox")}))))
                .documents;
        for (const auto &doc : docs)
            lines.append(doc.data.value(QStringLiteral("to")).toString() + QStringLiteral(": ")
                         + doc.data.value(QStringLiteral("message")).toString());
        // The query names no order, so the lines are sorted as text; a test has to list its
        // expected messages in that order too.
        lines.sort();
        return lines;
    }

    // The teacher's account and staff profile, signed in; returns the uid.
    QString signInTeacher(const QStringList &assignedClasses, const QStringList &subjects = {},
                          const QString &displayName = QStringLiteral("Kofi Boateng"))
    {
        const QString email = QStringLiteral("kofi@example.com");
        // The profile below is stored under this uid, so the account has to be created first.
        // displayName reaches only the account: the profile says Kofi Boateng whatever is passed.
        uid_ = addPerson(QStringLiteral("teacher"), {.email = email, .displayName = displayName, .schoolId = kSchool},
                         runtime_->identity(), *runtime_->server());
        cloud::ValueList classes;
        for (const QString &c : assignedClasses)
            classes.append(c);
        cloud::ValueList taught;
        for (const QString &s : subjects)
            taught.append(s);
        // The profile is there before the sign-in, as the school's set-up leaves it.
        seed(record(QStringLiteral("staffProfiles"), QStringLiteral("profile-") + uid_),
             {{QStringLiteral("userId"), uid_},
              {QStringLiteral("firstName"), QStringLiteral("Kofi")},
              {QStringLiteral("lastName"), QStringLiteral("Boateng")},
              {QStringLiteral("assignedClasses"), classes},
              {QStringLiteral("teachingSubjects"), taught}});
        signInThroughApp(email, uid_, QStringLiteral("teacher"));
        return uid_;
    }

    QString addStudent(const QString &first, const QString &last, const QString &className,
                       const cloud::ValueMap &extra = {})
    {
        cloud::ValueMap data{{QStringLiteral("firstName"), first},
                             {QStringLiteral("lastName"), last},
                             {QStringLiteral("className"), className},
                             {QStringLiteral("active"), true}};
        // Inserted after the defaults, so an extra entry replaces one with the same key:
        // {"active", false} gives an inactive student.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        const QString id = await(runtime_->server()->add(
            cloud::CollectionPath({QStringLiteral("schools"), kSchool, QStringLiteral("students")}), data));
        // The server derives the contact numbers from the parents' records.
        EXPECT_TRUE(waitUntil([&] { return stored(record(QStringLiteral("students"), id)).contains("admissionDate"); }));
        // The wait uses EXPECT because ASSERT can't be used in a function that returns a value;
        // the id is returned even if the wait ran out.
        return id;
    }

    // `count` active students of `className` stored in one write, named so
    // that the class list (by last name) keeps their order; their ids, each
    // `prefix` and a number.
    QStringList addLargeClass(const QString &className, int count, const QString &prefix)
    {
        cloud::WriteBatch batch;
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            const QString id = prefix + QString::number(i);
            ids.append(id);
            // The number in the last name is padded to three digits so that text order equals
            // number order: 7 gives Pupil007, before Pupil010. This holds up to 1000 students,
            // since Pupil1000 would sort before Pupil101. The ids are not padded.
            batch.set(record(QStringLiteral("students"), id),
                      {{QStringLiteral("firstName"), QStringLiteral("Ama")},
                       {QStringLiteral("lastName"), QStringLiteral("Pupil%1").arg(i, 3, 10, QLatin1Char('0'))},
                       {QStringLiteral("className"), className},
                       {QStringLiteral("active"), true}});
        }
        // Waits for the commit alone; unlike addStudent, it does not wait for admissionDate to
        // appear.
        await(runtime_->server()->commit(batch));
        return ids;
    }

    // The object names of the widgets laid out in `list`, top to bottom.
    static QStringList laidOutNames(const QWidget *list)
    {
        QStringList names;
        // A null list or one without a layout gives no names. Spacers and nested layouts return no
        // widget and are left out.
        for (int i = 0; list && list->layout() && i < list->layout()->count(); ++i)
            if (const QWidget *widget = list->layout()->itemAt(i)->widget())
                names.append(widget->objectName());
        return names;
    }

    // A student's parent (parent1) or guardian (parent3) with a phone number.
    static cloud::ValueMap parentPhone(const QString &phone)
    {
        // The result fits the `extra` argument of addStudent.
        return {{QStringLiteral("parent1"), cloud::ValueMap{{QStringLiteral("phone"), phone}}}};
    }
    static cloud::ValueMap guardianPhone(const QString &phone)
    {
        return {{QStringLiteral("parent3"), cloud::ValueMap{{QStringLiteral("phone"), phone}}}};
    }

    // A stored class day: student id to status.
    void addDay(const QString &className, const QString &day, const QList<std::pair<QString, QString>> &statuses,
                const QString &note = QString())
    {
        // The id is also stored as the student's name, and the one note goes into every row.
        cloud::ValueList rows;
        for (const auto &[id, status] : statuses)
            rows.append(cloud::ValueMap{{QStringLiteral("studentId"), id},
                                        {QStringLiteral("studentName"), id},
                                        {QStringLiteral("status"), status},
                                        {QStringLiteral("note"), note}});
        QString docId = className;
        // "JHS 1" on 2025-05-06 becomes JHS_1_2025-05-06, so a second call for the same class and
        // day addresses the same document.
        docId.replace(QLatin1Char(' '), QLatin1Char('_'));
        seed(record(QStringLiteral("attendance"), docId + QLatin1Char('_') + day),
             {{QStringLiteral("className"), className},
              {QStringLiteral("date"), day},
              {QStringLiteral("teacherId"), uid_},
              {QStringLiteral("teacherName"), QStringLiteral("Kofi Boateng")},
              {QStringLiteral("records"), rows}});
    }

    // The visible widgets of type W under `root` whose text or accessible name is `text`.
    template <typename W>
    static W *findByText(const QWidget *root, const QString &text)
    {
        // Searches all descendants but not root itself, and returns the first match or null.
        for (W *w : root->findChildren<W *>()) {
            // Asks whether the widget would show if its window did, so the window need not be on
            // screen, yet a widget on a hidden page is passed over.
            if (!w->isVisibleTo(root->window()))
                continue;
            // text() is compiled in only for buttons and labels; without the constexpr test, a W
            // such as QWidget would not compile. Other types are matched by accessible name alone.
            if constexpr (std::is_base_of_v<QAbstractButton, W> || std::is_base_of_v<QLabel, W>) {
                if (w->text() == text)
                    return w;
            }
            if (w->accessibleName() == text)
                return w;
        }
        return nullptr;
    }

    // The visible child of type W named `name`; stale widgets waiting for deletion are skipped.
    template <typename W>
    static W *visibleChild(const QWidget *root, const QString &name)
    {
        for (W *w : root->findChildren<W *>(name))
            if (w->isVisibleTo(root->window()))
                return w;
        return nullptr;
    }

    // The whole text has to match, not a part of it, and only labels are searched.
    static bool showsText(const QWidget *root, const QString &text)
    {
        return findByText<QLabel>(root, text) != nullptr;
    }

    // Declared first and so destroyed last, after the members that may still have files open in
    // it.
    QTemporaryDir dir_;
    std::shared_ptr<ManualClock> clock_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::shared_ptr<FailingWrites> writes_;
    std::unique_ptr<ProviderContainer> container_;
    // Empty until signInTeacher has run; days added before that would carry no teacher id.
    QString uid_;
};

}  // namespace lorvane::test
