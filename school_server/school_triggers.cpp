#include "school_server/school_triggers.h"

#include "records/school_records.h"
#include "school_server/school_rules.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <mutex>

namespace lorvane::server {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

using cloud::CollectionPath;
using cloud::DocumentPath;
using cloud::Query;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;
using Kind = TriggerEvent::Kind;

namespace {

Q_LOGGING_CATEGORY(lcDuties, "lorvane.server.duties")

// What a watched change is about.
enum class Subject { Student, Grade, FeeRecord, Payment, Attendance, StaffProfile, User, School, ParentLink };

struct Collected {
    Subject subject;
    TriggerEvent event;
    QString writer;       // the signed-in account that made it; empty for server code
    bool ownWrite = false;  // made by these duties themselves
};

QString text(const std::optional<ValueMap> &map, const QString &field)
{
    if (!map)
        return {};
    const Value value = map->value(field);
    return value.isString() ? value.toString() : QString();
}

QString text(const ValueMap &map, const QString &field)
{
    const Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

// `active` == true exactly: the count follows the query that selects active students.
bool isActiveStudent(const std::optional<ValueMap> &student)
{
    return student && student->value(f::active) == Value(true);
}

QString fullName(const ValueMap &fields)
{
    return (text(fields, f::firstName) + QLatin1Char(' ') + text(fields, f::lastName)).trimmed();
}

QString amountText(const ValueMap &fields)
{
    const Value amount = fields.value(f::amount);
    return amount.isNumber() ? QString::number(amount.toDouble(), 'f', 2) : QStringLiteral("?");
}

// The parent maps of a student, primary parent first.
QList<ValueMap> parentMaps(const ValueMap &student)
{
    const QString primary = text(student, f::primaryParent);
    QStringList order = {f::parent1, f::parent2, f::parent3};
    if (primary == QLatin1String("mother"))
        order = {f::parent2, f::parent1, f::parent3};
    else if (primary == QLatin1String("guardian"))
        order = {f::parent3, f::parent1, f::parent2};
    QList<ValueMap> maps;
    for (const QString &key : order) {
        const Value parent = student.value(key);
        if (parent.isMap())
            maps.append(parent.toMap());
    }
    return maps;
}

QString primaryParentKey(const ValueMap &student)
{
    const QString primary = text(student, f::primaryParent);
    if (primary == QLatin1String("mother"))
        return f::parent2;
    if (primary == QLatin1String("guardian"))
        return f::parent3;
    return f::parent1;
}

QString phoneOf(const ValueMap &student, const QString &parentKey)
{
    const Value parent = student.value(parentKey);
    return parent.isMap() ? text(parent.toMap(), f::phone).trimmed() : QString();
}

// A field change that writes `wanted`, removing the field when it is empty.
void putText(ValueMap &changes, const ValueMap &stored, const QString &field, const QString &wanted)
{
    const bool present = stored.contains(field);
    if (wanted.isEmpty()) {
        if (present)
            changes.insert(field, Value::deleteField());
    } else if (!present || stored.value(field) != Value(wanted)) {
        changes.insert(field, wanted);
    }
}

// Server writes of one round, in batches of the largest allowed size.
class Writes {
public:
    void set(const DocumentPath &path, ValueMap data) { next().set(path, std::move(data)); }
    void update(const DocumentPath &path, ValueMap data) { next().update(path, std::move(data)); }
    void remove(const DocumentPath &path) { next().remove(path); }

    void commit(cloud::Database &db)
    {
        for (const cloud::WriteBatch &batch : std::as_const(batches_))
            if (!batch.isEmpty())
                db.commit(batch).waitForFinished();
        batches_.clear();
    }

private:
    cloud::WriteBatch &next()
    {
        if (batches_.isEmpty() || batches_.last().size() >= cloud::kMaxBatchOperations)
            batches_.append(cloud::WriteBatch());
        return batches_.last();
    }
    QList<cloud::WriteBatch> batches_;
};

class SchoolDuties {
public:
    SchoolDuties(const std::shared_ptr<cloud::EmbeddedStore> &store, auth::IdentityService &identity,
                 MailOutbox &outbox)
        : db_(store->server()), identity_(identity), outbox_(outbox)
    {
        // Added after the trigger registry's own observer, so it runs once the
        // registry has handed this commit's changes to collect().
        observer_ = store->addCommitObserver([this](const cloud::CommitInfo &) { flush(); });
        // Parent accounts are made one at a time, away from the committing
        // thread: each costs a password hash, and an import may name hundreds.
        accounts_.setMaxThreadCount(1);
    }
    ~SchoolDuties()
    {
        observer_.reset();
        // Closing must not wait for hundreds of accounts; the links whose
        // accounts were not made yet are left for the school to send again.
        stopping_ = true;
        accounts_.clear();
        accounts_.waitForDone();
    }

    void collect(Subject subject, const TriggerEvent &event)
    {
        Collected item{subject, event, {}, depth() > 0};
        if (!item.ownWrite)
            item.writer = takeWriter(event.path, event.after);
        std::lock_guard lock(mutex_);
        pending_[QThread::currentThreadId()].append(std::move(item));
    }

private:
    static int &depth()
    {
        thread_local int value = 0;
        return value;
    }

    void flush()
    {
        QList<Collected> items;
        {
            std::lock_guard lock(mutex_);
            items = pending_.take(QThread::currentThreadId());
        }
        if (items.isEmpty())
            return;
        ++depth();
        try {
            process(items);
        } catch (const lorvane::Error &error) {
            qCWarning(lcDuties).noquote() << "Keeping the school records failed:" << error.code() << error.message();
        } catch (const std::exception &error) {
            qCWarning(lcDuties).noquote() << "Keeping the school records failed:" << error.what();
        }
        --depth();
    }

    void process(const QList<Collected> &items);

    // ---- one round -------------------------------------------------------------
    struct Round {
        Writes writes;
        QSet<QString> recount;                 // schools whose active students changed
        QMap<QString, cloud::Timestamp> paid;  // school -> newest payment
        QSet<std::pair<QString, QString>> links;   // (school, uid) whose accountLinks change
        QMap<QString, QStringList> newParentEmails;  // school -> e-mails linked to it
        QHash<QString, std::pair<QString, QString>> people;  // uid -> (name, e-mail)
    };

    void audit(Round &round, const Collected &item);
    void keepStudent(Round &round, const Collected &item);
    void keepTeacherFromUser(Round &round, const TriggerEvent &event);
    void keepTeacherFromProfile(Round &round, const TriggerEvent &event);
    void setTeacherName(Round &round, const QString &school, const QString &uid, const QString &name);
    void recountStudents(Round &round, const QString &school);
    void refreshAccountLinks(Round &round, const QString &school, const QString &uid);
    void linkParents(const QString &school, const QStringList &emails);
    QString createParentAccount(const QString &school, const QString &email, const QString &name);
    std::pair<QString, QString> person(Round &round, const QString &uid);

    std::optional<ValueMap> read(const DocumentPath &path)
    {
        const cloud::DocumentSnapshot snapshot = db_->get(path).result();
        return snapshot.exists ? std::optional<ValueMap>(snapshot.data) : std::nullopt;
    }
    QList<cloud::DocumentSnapshot> query(const Query &q) { return db_->get(q).result().documents; }

    std::shared_ptr<cloud::Database> db_;
    auth::IdentityService &identity_;
    MailOutbox &outbox_;
    std::mutex mutex_;
    QHash<Qt::HANDLE, QList<Collected>> pending_;
    QThreadPool accounts_;
    std::atomic_bool stopping_ = false;
    cloud::ListenerRegistration observer_;
};

void SchoolDuties::process(const QList<Collected> &items)
{
    Round round;
    for (const Collected &item : items) {
        const TriggerEvent &event = item.event;
        if (!item.ownWrite)
            audit(round, item);
        switch (item.subject) {
        case Subject::Student:
            keepStudent(round, item);
            break;
        case Subject::Payment:
            if (event.kind() == Kind::Created) {
                const QString school = event.params.value(QStringLiteral("schoolId"));
                auto it = round.paid.find(school);
                if (it == round.paid.end() || *it < event.commitTime)
                    round.paid.insert(school, event.commitTime);
            }
            break;
        case Subject::User:
            keepTeacherFromUser(round, event);
            break;
        case Subject::StaffProfile:
            keepTeacherFromProfile(round, event);
            break;
        case Subject::ParentLink:
            if (event.after) {
                const QString school = text(event.after, f::schoolId);
                if (!school.isEmpty() && school != text(event.before, f::schoolId))
                    round.newParentEmails[school].append(event.path.id().trimmed());
            }
            break;
        default:
            break;
        }
    }

    for (const QString &school : std::as_const(round.recount))
        recountStudents(round, school);
    for (auto it = round.paid.cbegin(); it != round.paid.cend(); ++it) {
        if (read(DocumentPath({c::schools, it.key()})))
            round.writes.update(DocumentPath({c::schools, it.key()}), {{f::lastPaymentAt, Value(it.value())}});
    }
    for (const auto &[school, uid] : std::as_const(round.links))
        refreshAccountLinks(round, school, uid);
    round.writes.commit(*db_);

    // Accounts are made one by one after the round's own writes, so that the
    // students they are linked to are already stored.
    for (auto it = round.newParentEmails.cbegin(); it != round.newParentEmails.cend(); ++it) {
        const QString school = it.key();
        const QStringList emails = it.value();
        accounts_.start([this, school, emails] {
            // What the job writes is the duties' own, not a change to audit.
            ++depth();
            const auto done = qScopeGuard([] { --depth(); });
            try {
                linkParents(school, emails);
            } catch (const lorvane::Error &error) {
                qCWarning(lcDuties).noquote() << "Linking parent accounts failed:" << error.code() << error.message();
            } catch (const std::exception &error) {
                qCWarning(lcDuties).noquote() << "Linking parent accounts failed:" << error.what();
            }
        });
    }
}

std::pair<QString, QString> SchoolDuties::person(Round &round, const QString &uid)
{
    const auto known = round.people.constFind(uid);
    if (known != round.people.cend())
        return *known;
    const auto profile = read(DocumentPath({c::users, uid}));
    QString name = text(profile, f::displayName);
    QString email = text(profile, f::email);
    if (name.isEmpty() || email.isEmpty()) {
        if (const auto account = identity_.accountByUid(uid)) {
            if (name.isEmpty())
                name = account->displayName;
            if (email.isEmpty())
                email = account->email;
        }
    }
    round.people.insert(uid, {name, email});
    return {name, email};
}

void SchoolDuties::audit(Round &round, const Collected &item)
{
    const TriggerEvent &event = item.event;
    const ValueMap data = event.after ? *event.after : event.before.value_or(ValueMap());
    QString action = event.kind() == Kind::Created   ? QStringLiteral("create")
                     : event.kind() == Kind::Deleted ? QStringLiteral("delete")
                                                     : QStringLiteral("update");
    QString school = event.params.value(QStringLiteral("schoolId"));
    QString resource;
    QString details;
    switch (item.subject) {
    case Subject::Student:
        resource = QStringLiteral("student");
        details = QStringLiteral("Student %1").arg(fullName(data));
        break;
    case Subject::Grade: {
        resource = QStringLiteral("grade");
        const QString status = text(event.after, f::status);
        if (event.kind() == Kind::Updated && status != text(event.before, f::status)) {
            if (status == v::gradeApproved || status == v::gradePublished)
                action = QStringLiteral("approve");
            else if (status == v::gradeRejected)
                action = QStringLiteral("reject");
        }
        details = QStringLiteral("Grades of %1, %2").arg(text(data, f::className), text(data, f::subject));
        if (!status.isEmpty())
            details += QStringLiteral(" (%1)").arg(status);
        break;
    }
    case Subject::FeeRecord: {
        resource = QStringLiteral("fee");
        QString what = text(data, f::description);
        if (what.isEmpty())
            what = text(data, f::feeName);
        details = QStringLiteral("Fee record %1 of %2 for %3").arg(what, amountText(data), text(data, f::studentName));
        break;
    }
    case Subject::Payment:
        resource = QStringLiteral("fee");
        details = QStringLiteral("Payment of %1 from %2").arg(amountText(data), text(data, f::studentName));
        break;
    case Subject::Attendance:
        resource = QStringLiteral("attendance");
        details = QStringLiteral("Attendance of %1 on %2").arg(text(data, f::className), text(data, f::date));
        break;
    case Subject::User:
        resource = QStringLiteral("user");
        school = text(event.after, f::schoolId);
        if (school.isEmpty())
            school = text(event.before, f::schoolId);
        details = QStringLiteral("Account %1 (%2)").arg(text(data, f::email), text(data, f::role));
        break;
    case Subject::School:
        resource = QStringLiteral("school");
        details = QStringLiteral("School %1").arg(text(data, f::name));
        break;
    case Subject::StaffProfile:
    case Subject::ParentLink:
        return;
    }

    QString performedBy = QStringLiteral("system");
    QString userName;
    QString userEmail;
    if (!item.writer.isEmpty()) {
        std::tie(userName, userEmail) = person(round, item.writer);
        performedBy = !userName.isEmpty() ? userName : !userEmail.isEmpty() ? userEmail : item.writer;
    }
    round.writes.set(DocumentPath({c::auditLogs, db_->newId()}),
                     {{f::schoolId, school},
                      {f::timestamp, Value(event.commitTime)},
                      {f::action, action},
                      {f::resource, resource},
                      {f::targetId, event.path.id()},
                      {f::details, details.trimmed()},
                      {f::performedBy, performedBy},
                      {f::userName, userName},
                      {f::userEmail, userEmail}});
}

void SchoolDuties::keepStudent(Round &round, const Collected &item)
{
    const TriggerEvent &event = item.event;
    const QString school = event.params.value(QStringLiteral("schoolId"));
    if (isActiveStudent(event.before) != isActiveStudent(event.after))
        round.recount.insert(school);

    // The accounts that see this student, before and after.
    for (const auto *side : {&event.before, &event.after}) {
        for (const QString &field : {f::userId, f::parentUserId}) {
            const QString uid = text(*side, field);
            if (!uid.isEmpty()
                && (event.kind() != Kind::Updated || text(event.before, field) != text(event.after, field)
                    || text(event.before, f::className) != text(event.after, f::className)))
                round.links.insert({school, uid});
        }
    }

    if (!event.after)
        return;
    const ValueMap &student = *event.after;
    ValueMap changes;
    if (!student.contains(f::admissionDate)) {
        const Value created = student.value(f::createdAt);
        changes.insert(f::admissionDate, created.isTimestamp() ? created : Value(event.commitTime));
    }
    putText(changes, student, f::parentPhone, phoneOf(student, primaryParentKey(student)));
    putText(changes, student, f::guardianPhone, phoneOf(student, f::parent3));

    // A student added after their parent's account was made is linked to it too.
    if (text(student, f::parentUserId).isEmpty()) {
        for (const ValueMap &parent : parentMaps(student)) {
            const QString email = text(parent, f::email).trimmed();
            if (email.isEmpty())
                continue;
            const auto account = identity_.accountByEmail(email);
            if (!account)
                continue;
            if (text(read(DocumentPath({c::users, account->uid})), f::role) == v::roleParent) {
                changes.insert(f::parentUserId, account->uid);
                break;
            }
        }
    }
    if (!changes.isEmpty())
        round.writes.update(event.path, changes);
}

void SchoolDuties::setTeacherName(Round &round, const QString &school, const QString &uid, const QString &name)
{
    const DocumentPath path({c::schools, school, c::teachers, uid});
    const auto stored = read(path);
    if (!stored || text(stored, f::name) != name)
        round.writes.set(path, {{f::name, name}});
}

void SchoolDuties::keepTeacherFromUser(Round &round, const TriggerEvent &event)
{
    const auto teacherSchool = [](const std::optional<ValueMap> &user) {
        if (!user || text(user, f::role) != v::roleTeacher || user->value(f::active) == Value(false))
            return QString();
        return text(user, f::schoolId);
    };
    const QString uid = event.path.id();
    const QString before = teacherSchool(event.before);
    const QString after = teacherSchool(event.after);
    if (!before.isEmpty() && before != after)
        round.writes.remove(DocumentPath({c::schools, before, c::teachers, uid}));
    if (after.isEmpty())
        return;
    QString name;
    const QString profileId = text(event.after, f::staffProfileId);
    if (!profileId.isEmpty())
        name = text(read(DocumentPath({c::schools, after, c::staffProfiles, profileId})), f::displayName).trimmed();
    if (name.isEmpty())
        name = text(event.after, f::displayName).trimmed();
    if (name.isEmpty())
        name = text(event.after, f::email);
    setTeacherName(round, after, uid, name);
}

void SchoolDuties::keepTeacherFromProfile(Round &round, const TriggerEvent &event)
{
    const QString school = event.params.value(QStringLiteral("schoolId"));
    const QString uid = text(event.after, f::userId);
    if (uid.isEmpty() || (event.before && text(event.before, f::displayName) == text(event.after, f::displayName)
                          && text(event.before, f::userId) == uid))
        return;
    const auto user = read(DocumentPath({c::users, uid}));
    if (!user || text(user, f::role) != v::roleTeacher || text(user, f::schoolId) != school
        || user->value(f::active) == Value(false))
        return;
    QString name = text(event.after, f::displayName).trimmed();
    if (name.isEmpty())
        name = text(user, f::displayName).trimmed();
    setTeacherName(round, school, uid, name);
}

void SchoolDuties::recountStudents(Round &round, const QString &school)
{
    const DocumentPath schoolPath({c::schools, school});
    const auto stored = read(schoolPath);
    if (!stored)
        return;
    const qint64 count =
        query(Query::collection(CollectionPath({c::schools, school, c::students})).whereEqualTo(f::active, true)).size();
    if (stored->value(f::studentCount) != Value(count))
        round.writes.update(schoolPath, {{f::studentCount, count}});
}

void SchoolDuties::refreshAccountLinks(Round &round, const QString &school, const QString &uid)
{
    const CollectionPath students({c::schools, school, c::students});
    ValueList ids;
    ValueList classes;
    QSet<QString> seen;
    for (const QString &field : {f::userId, f::parentUserId}) {
        for (const cloud::DocumentSnapshot &doc : query(Query::collection(students).whereEqualTo(field, uid))) {
            if (seen.contains(doc.id()))
                continue;
            seen.insert(doc.id());
            ids.append(doc.id());
            const QString className = text(doc.data, f::className);
            if (!className.isEmpty() && !classes.contains(Value(className)))
                classes.append(className);
        }
    }
    const DocumentPath path({c::schools, school, c::accountLinks, uid});
    if (ids.isEmpty())
        round.writes.remove(path);
    else
        round.writes.set(path, {{f::studentIds, ids}, {f::classNames, classes}});
}

QString SchoolDuties::createParentAccount(const QString &school, const QString &email, const QString &name)
{
    // Nobody knows this password; the parent chooses one with the mailed code.
    QByteArray secret(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), secret.size() / 4);
    const QString uid = identity_.createAccount(email, QString::fromLatin1(secret.toBase64()), name).result();
    try {
        db_->set(DocumentPath({c::users, uid}), {{f::role, v::roleParent},
                                                 {f::schoolId, school},
                                                 {f::email, email},
                                                 {f::displayName, name},
                                                 {f::active, true},
                                                 {f::createdAt, Value::serverTimestamp()}})
            .waitForFinished();
    } catch (...) {
        // Without its record the account is of no use and would block a retry.
        identity_.deleteAccount(uid).waitForFinished();
        throw;
    }
    const QString token = identity_.issuePasswordResetToken(uid);
    OutgoingMail mail;
    mail.to = email;
    mail.subject = QStringLiteral("Set your Lorvane password");
    const QString greeting = name.isEmpty() ? QStringLiteral("Hello,") : QStringLiteral("Hello %1,").arg(name);
    mail.text = greeting
                + QStringLiteral("\n\nYour child's school has opened a Lorvane parent account for %1.\n\n"
                                 "Your code to set a password:\n\n    %2\n\n"
                                 "Choose \"Forgot password\" in Lorvane, enter this code and pick your password. "
                                 "The code works once and expires in one hour; ask for a new one there when it has "
                                 "expired.\n")
                      .arg(email, token);
    outbox_.enqueue(mail);
    return uid;
}

void SchoolDuties::linkParents(const QString &school, const QStringList &emails)
{
    const QList<cloud::DocumentSnapshot> students =
        query(Query::collection(CollectionPath({c::schools, school, c::students})));
    Writes writes;
    for (const QString &email : emails) {
        if (stopping_)
            break;
        if (email.isEmpty())
            continue;
        QString name;
        QList<const cloud::DocumentSnapshot *> children;
        for (const cloud::DocumentSnapshot &student : students) {
            for (const ValueMap &parent : parentMaps(student.data)) {
                if (text(parent, f::email).trimmed().compare(email, Qt::CaseInsensitive) != 0)
                    continue;
                if (name.isEmpty())
                    name = text(parent, f::name).trimmed();
                children.append(&student);
                break;
            }
        }
        QString uid;
        try {
            if (const auto account = identity_.accountByEmail(email)) {
                // Only a parent account is tied to the children: an address typed
                // into an import must not hand a child's records to a staff account.
                if (text(read(DocumentPath({c::users, account->uid})), f::role) != v::roleParent)
                    continue;
                uid = account->uid;
            } else {
                uid = createParentAccount(school, email, name);
            }
        } catch (const lorvane::Error &error) {
            qCWarning(lcDuties).noquote() << "No parent account could be made:" << error.code() << error.message();
            continue;
        }
        for (const cloud::DocumentSnapshot *child : std::as_const(children))
            if (text(child->data, f::parentUserId) != uid)
                writes.update(child->path, {{f::parentUserId, uid}});
    }
    writes.commit(*db_);
}

}  // namespace

void registerSchoolTriggers(TriggerRegistry &triggers, const std::shared_ptr<cloud::EmbeddedStore> &store,
                            auth::IdentityService &identity, MailOutbox &outbox)
{
    auto duties = std::make_shared<SchoolDuties>(store, identity, outbox);
    const QList<std::pair<QString, Subject>> watched = {
        {QStringLiteral("schools/{schoolId}/%1/{id}").arg(c::students), Subject::Student},
        {QStringLiteral("schools/{schoolId}/%1/{id}").arg(c::grades), Subject::Grade},
        {QStringLiteral("schools/{schoolId}/%1/{id}").arg(c::feeRecords), Subject::FeeRecord},
        {QStringLiteral("schools/{schoolId}/%1/{id}").arg(c::payments), Subject::Payment},
        {QStringLiteral("schools/{schoolId}/%1/{id}").arg(c::attendance), Subject::Attendance},
        {QStringLiteral("schools/{schoolId}/%1/{id}").arg(c::staffProfiles), Subject::StaffProfile},
        {QStringLiteral("%1/{uid}").arg(c::users), Subject::User},
        {QStringLiteral("%1/{schoolId}").arg(c::schools), Subject::School},
        {QStringLiteral("%1/{email}").arg(c::parentSchoolLinks), Subject::ParentLink},
    };
    // The handlers own the duties, so they live exactly as long as the registry's entries.
    for (const auto &[pattern, subject] : watched) {
        triggers.onWrite(pattern, [duties, subject = subject](const TriggerEvent &event, cloud::Database &) {
            duties->collect(subject, event);
        });
    }
}

}  // namespace lorvane::server
