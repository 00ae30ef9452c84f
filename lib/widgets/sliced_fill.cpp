#include "lib/widgets/sliced_fill.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace lorvane {

namespace {

// A short slice is a fifth of a frame: the layout and paint a slice causes,
// and the next slice, can all come before a waiting input is answered;
// measured on the long lists, 3 ms keeps that under a frame where 8 ms did not.

const char *const kFillName = "lorvaneSlicedFill";

class SliceFiller : public QObject {
public:
    SliceFiller(QObject *context, int count, std::function<void(int)> make, std::function<void()> done,
                std::chrono::milliseconds slice)
        : QObject(context), count_(count), budgetNs_(std::chrono::nanoseconds(slice).count()), make_(std::move(make)),
          done_(std::move(done))
    {
        setObjectName(QString::fromLatin1(kFillName));
    }

    // Makes one slice; false once every row is made.
    bool runSlice()
    {
        QElapsedTimer clock;
        clock.start();
        // One row at least, however slow, so that the fill always moves on.
        do {
            make_(next_++);
        } while (next_ < count_ && clock.nsecsElapsed() < budgetNs_);
        return next_ < count_;
    }

    void finish()
    {
        // Out of the context's children first: `done` may start the next fill.
        const auto done = std::move(done_);
        setParent(nullptr);
        deleteLater();
        if (done)
            done();
    }

    void scheduleNext()
    {
        // A timer of its own rather than a single shot: Qt hands a zero-delay
        // single shot in as a posted event, and while those keep coming the
        // event loop holds other timers (animations, a spinner, key repeat)
        // back every second turn.
        if (!next_timer_) {
            next_timer_ = new QTimer(this);
            next_timer_->setSingleShot(true);
            next_timer_->setInterval(0);
            connect(next_timer_, &QTimer::timeout, this, [this] {
                if (!parent())
                    return;
                if (runSlice())
                    scheduleNext();
                else
                    finish();
            });
        }
        next_timer_->start();
    }

private:
    int count_;
    qint64 budgetNs_;
    int next_ = 0;
    QTimer *next_timer_ = nullptr;
    std::function<void(int)> make_;
    std::function<void()> done_;
};

SliceFiller *runningFill(const QObject *context)
{
    return context->findChild<SliceFiller *>(QString::fromLatin1(kFillName), Qt::FindDirectChildrenOnly);
}

}  // namespace

void fillInSlices(QObject *context, int count, std::function<void(int)> make, std::function<void()> done,
                  std::chrono::milliseconds slice)
{
    if (SliceFiller *old = runningFill(context)) {
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (count <= 0) {
        if (done)
            done();
        return;
    }
    auto *filler = new SliceFiller(context, count, std::move(make), std::move(done), slice);
    if (filler->runSlice())
        filler->scheduleNext();
    else
        filler->finish();
}

bool isFilling(const QObject *context)
{
    return runningFill(context) != nullptr;
}

}  // namespace lorvane
