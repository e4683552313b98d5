#include "services/support/coro.h"

#include "support/await_future.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTest>
#include <QTimer>

using namespace flurbeam;
using flurbeam::test::awaitDelivered;
using flurbeam::test::awaitFuture;

namespace {

QFuture<int> later(int value, int ms)
{
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QTimer::singleShot(ms, [promise, value] {
        promise->addResult(value);
        promise->finish();
    });
    return promise->future();
}

QFuture<int> sum()
{
    const int a = co_await later(1, 5);
    const int b = co_await coro::ready(2);
    const int c = co_await later(3, 1);
    co_return a + b + c;
}

QFuture<void> fails()
{
    co_await later(0, 1);
    throw std::runtime_error("boom");
}

QFuture<QString> catches()
{
    try {
        co_await fails();
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

QFuture<bool> awaitsCancelled()
{
    QFuture<int> f;
    {
        QPromise<int> p;
        f = p.future();
        p.start();
    } // dropped unfinished: cancelled
    try {
        co_await f;
    } catch (const coro::CancelledWait&) {
        co_return true;
    }
    co_return false;
}

// Counts its steps in a counter that outlives it, so the test can see
// whether the body went on after the owner was destroyed.
class Owner : public QObject {
public:
    explicit Owner(int* steps)
        : _steps(steps)
    {
    }
    QFuture<void> run(QFuture<int> wait)
    {
        ++*_steps;
        co_await wait;
        ++*_steps; // must not run once the owner is gone
    }

private:
    int* _steps;
};

// QCoro's awaitables inside a task, through coro::wait(): a signal and a sleep.
class Listener : public QObject {
public:
    int steps = 0;
    QFuture<int> countTicks(QTimer* timer)
    {
        ++steps;
        auto ticked = coro::wait(qCoro(timer, &QTimer::timeout));
        co_await ticked;
        ++steps; // must not run once the listener is gone
        auto pause = coro::wait(QCoro::sleepFor(std::chrono::milliseconds(5)));
        co_await pause;
        co_return ++steps;
    }
};

template <typename T> T await(QFuture<T> f)
{
    return awaitFuture(f);
}

} // namespace

class TestCoro : public QObject {
    Q_OBJECT
private slots:
    void chainsWaits() { QCOMPARE(await(sum()), 6); }
    void passesExceptionsOn() { QCOMPARE(await(catches()), QStringLiteral("boom")); }
    void cancelledWaitThrows() { QCOMPARE(await(awaitsCancelled()), true); }
    void dropsCoroutineOfDeletedOwner()
    {
        for (const bool deleteOwner : { false, true }) {
            int steps = 0;
            auto* owner = new Owner(&steps);
            QPromise<int> wait;
            wait.start();
            QFuture<void> f = owner->run(wait.future());
            QCOMPARE(steps, 1);
            if (deleteOwner)
                delete owner;
            wait.addResult(0);
            wait.finish();
            QVERIFY(awaitDelivered(wait.future())); // the coroutine has been told
            QVERIFY(f.isFinished());
            // A live owner's coroutine goes on; a gone owner's stops where it waited.
            QCOMPARE(steps, deleteOwner ? 1 : 2);
            QCOMPARE(f.isCanceled(), deleteOwner);
            if (!deleteOwner)
                delete owner;
        }
    }
    void awaitsQCoroSignalsAndTimers()
    {
        QTimer timer;
        timer.setSingleShot(true);
        Listener listener;
        QFuture<int> f = listener.countTicks(&timer);
        QCOMPARE(listener.steps, 1);
        timer.start(1);
        QCOMPARE(await(f), 3);
    }
    void dropsQCoroWaitOfDeletedOwner()
    {
        QTimer timer;
        timer.setSingleShot(true);
        auto* listener = new Listener;
        QFuture<int> f = listener->countTicks(&timer);
        delete listener;
        timer.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 2000);
        QVERIFY(f.isCanceled());
    }
};

QTEST_GUILESS_MAIN(TestCoro)
#include "test_coro.moc"
