/*
 * Checks that a value handed to freedInPool stays alive until its last shared holder lets go, and
 * is then destroyed on a thread other than the one that dropped it.
 */
#include "lib/services/pool_disposal.h"
#include "support/test_support.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace lorvane::test {
namespace {

// Notes the thread its last copy is destroyed on.
struct ThreadNote {
    std::shared_ptr<std::atomic<QThread *>> freedOn = std::make_shared<std::atomic<QThread *>>(nullptr);
    bool owner = true;

    ThreadNote() = default;
    // The moved-from object gives up ownership, so destroying the emptied local does not count as
    // freeing the value. Both keep the same atomic.
    ThreadNote(ThreadNote &&other) noexcept : freedOn(other.freedOn) { other.owner = false; }
    ~ThreadNote()
    {
        if (owner)
            freedOn->store(QThread::currentThread());
    }
};

TEST(PoolDisposal, TheLastOwnerOnTheUiThreadLetsTheValueGoOnAWorker)
{
    ThreadNote note;
    const auto freedOn = note.freedOn;
    auto held = freedInPool(std::move(note));
    auto second = held;
    held.reset();
    EXPECT_EQ(freedOn->load(), nullptr) << "freed while another owner holds it";
    second.reset();
    ASSERT_TRUE(waitUntil([&] { return freedOn->load() != nullptr; }));
    EXPECT_NE(freedOn->load(), QThread::currentThread());
}

}  // namespace
}  // namespace lorvane::test
