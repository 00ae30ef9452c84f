#pragma once

#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"

#include <memory>

class QThread;

namespace lorvane::server {

// Makes the identity accounts of pending parent accounts, one at a time, on a
// thread of its own (each costs a password hash, and an import may name
// hundreds), and hands each new uid back to the triggers by writing it into
// the pending document. It follows the pending documents with a live query, so
// what a crash or a close left pending is taken up again when it starts.
class ParentAccountMaker {
public:
    ParentAccountMaker(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity);
    ParentAccountMaker(const ParentAccountMaker &) = delete;
    ParentAccountMaker &operator=(const ParentAccountMaker &) = delete;
    // An account under way is finished on the next start.
    ~ParentAccountMaker();

    void start();

private:
    class Worker;
    std::unique_ptr<QThread> thread_;
    Worker *worker_ = nullptr;  // lives on thread_
};

}  // namespace lorvane::server
