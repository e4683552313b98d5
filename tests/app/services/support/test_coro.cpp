#include "services/support/coro.h"

#include "app/services/await_future.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTest>
#include <QTimer>

using namespace flurbeam;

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

class Owner : public QObject {
public:
    int steps = 0;
    QFuture<void> run()
    {
        ++steps;
        co_await later(0, 20);
        ++steps; // must not run once the owner is gone
    }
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
        int* steps = nullptr;
        auto* owner = new Owner;
        steps = &owner->steps;
        QFuture<void> f = owner->run();
        QCOMPARE(*steps, 1);
        int seen = owner->steps;
        delete owner;
        QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 2000);
        QVERIFY(f.isCanceled());
        QCOMPARE(seen, 1);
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
