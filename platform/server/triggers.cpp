#include "platform/server/triggers.h"

#include <QDebug>
#include <QLoggingCategory>

namespace lorvane::server {

namespace {

Q_LOGGING_CATEGORY(lcTriggers, "lorvane.server.triggers")

// A trigger that writes what it watches would otherwise run for ever.
constexpr int kMaxNesting = 16;
thread_local int nesting = 0;

}  // namespace

TriggerRegistry::TriggerRegistry(std::shared_ptr<cloud::EmbeddedStore> store)
    : store_(std::move(store)), server_(store_->server())
{
    observer_ = store_->addCommitObserver([this](const cloud::CommitInfo &commit) { dispatch(commit); });
}

TriggerRegistry::~TriggerRegistry()
{
    observer_.reset();
}

void TriggerRegistry::onWrite(const QString &pattern, TriggerHandler handler)
{
    auto entry = std::make_shared<const Entry>(Entry{PathPattern(pattern), std::move(handler)});
    std::lock_guard lock(mutex_);
    entries_.append(std::move(entry));
}

void TriggerRegistry::dispatch(const cloud::CommitInfo &commit)
{
    QList<std::shared_ptr<const Entry>> entries;
    {
        std::lock_guard lock(mutex_);
        entries = entries_;
    }
    if (entries.isEmpty())
        return;
    if (nesting >= kMaxNesting) {
        qCWarning(lcTriggers) << "Trigger chain too deep; further triggers of this commit are skipped.";
        return;
    }
    ++nesting;
    for (const cloud::DocumentChange &change : commit.changes) {
        for (const auto &entry : std::as_const(entries)) {
            auto params = entry->pattern.match(change.path);
            if (!params)
                continue;
            const TriggerEvent event{change.path, std::move(*params), change.before, change.after, commit.commitTime};
            try {
                entry->handler(event, *server_);
            } catch (const lorvane::Error &error) {
                qCWarning(lcTriggers).noquote() << "Trigger" << entry->pattern.text() << "failed:" << error.code();
            } catch (const std::exception &error) {
                qCWarning(lcTriggers).noquote() << "Trigger" << entry->pattern.text() << "failed:" << error.what();
            }
        }
    }
    --nesting;
}

}  // namespace lorvane::server
