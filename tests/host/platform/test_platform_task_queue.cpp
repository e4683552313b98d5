// PlatformTaskQueue: wake-ups, order, posts after close, many posting threads.
#include "host/platform/platform_events.h"
#include "host/platform/platform_task_queue.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace flurbeam;

namespace {

// Stands in for the host window: each wake-up drains the queue.
class DrainWindow : public QObject {
public:
    // Null until the test assigns it; while null, a wake-up is only counted.
    std::shared_ptr<PlatformTaskQueue> queue;
    int wakeups = 0;
    bool event(QEvent* e) override
    {
        // kDrainTasksEvent is the wake-up the queue sends its window. Each one is counted and
        // drains whatever is queued.
        if (e->type() == kDrainTasksEvent) {
            ++wakeups;
            if (queue)
                queue->drain();
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

class TestPlatformTaskQueue : public QObject {
    Q_OBJECT
private slots:
    void oneDrainRunsSeveralTasksInOrder()
    {
        DrainWindow window;
        auto queue = std::make_shared<PlatformTaskQueue>(&window);
        window.queue = queue;
        std::vector<int> ran;
        // Posting from a worker thread: post returns true while the queue is open and has a
        // window.
        std::thread worker([&] {
            for (int i = 1; i <= 3; ++i)
                QVERIFY(queue->post([&ran, i] { ran.push_back(i); }));
        });
        worker.join();
        // Tasks posted from another thread wait until a drain on this thread runs them, so all
        // three are still pending.
        QCOMPARE(queue->pending(), std::size_t(3));
        queue->drain();
        QCOMPARE(ran, (std::vector<int> { 1, 2, 3 }));
        // The three wake-ups still arrive and find nothing left.
        QCoreApplication::processEvents();
        // Each post sent its own wake-up. The three events arrive after the direct drain and run
        // nothing more.
        QCOMPARE(window.wakeups, 3);
        QCOMPARE(ran.size(), std::size_t(3));
    }

    void postAfterCloseIsDroppedUnrun()
    {
        DrainWindow window;
        auto queue = std::make_shared<PlatformTaskQueue>(&window);
        window.queue = queue;
        bool ranQueued = false;
        QVERIFY(queue->post([&] { ranQueued = true; }));
        // After close, neither the task queued before it nor one posted after it runs, even
        // through drain and the pending wake-ups.
        queue->close();
        auto witness = std::make_shared<int>(0);
        std::weak_ptr<int> alive = witness;
        bool ranLate = false;
        // The rejected task is destroyed at once: once the local copy is released, the weak
        // pointer has expired, so the queue kept no copy.
        QVERIFY(!queue->post([&ranLate, witness] { ranLate = true; }));
        witness.reset();
        QVERIFY(alive.expired()); // destroyed at once, not kept
        queue->drain();
        QCoreApplication::processEvents();
        QVERIFY(!ranQueued);
        QVERIFY(!ranLate);
        // discard leaves nothing pending, and the queue stays closed.
        queue->discard();
        QCOMPARE(queue->pending(), std::size_t(0));
        QVERIFY(!queue->isOpen());
    }

    void noWindowDropsThePost()
    {
        // A queue with no window has nothing to wake, so post refuses the task.
        PlatformTaskQueue queue(nullptr);
        bool ran = false;
        QVERIFY(!queue.post([&] { ran = true; }));
        queue.drain();
        QVERIFY(!ran);
    }

    void manyThreadsEachTaskRunsOnceInItsOrder()
    {
        DrainWindow window;
        auto queue = std::make_shared<PlatformTaskQueue>(&window);
        window.queue = queue;
        constexpr int kThreads = 8;
        // Eight threads of 300 tasks each, 2400 in all.
        constexpr int kTasks = 300;
        std::vector<std::vector<int>> seen(kThreads);
        std::atomic<int> total { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kTasks; ++i)
                    queue->post([&seen, &total, t, i] {
                        seen[std::size_t(t)].push_back(i); // platform thread only
                        ++total;
                    });
            });
        }
        // Wake-ups drain while QTRY processes events; it waits up to 20 seconds for all 2400
        // tasks. total is atomic because the wait reads it here.
        QTRY_COMPARE_WITH_TIMEOUT(total.load(), kThreads * kTasks, 20000);
        for (auto& th : threads)
            th.join();
        for (int t = 0; t < kThreads; ++t) {
            QCOMPARE(int(seen[std::size_t(t)].size()), kTasks);
            // Each thread's tasks ran in the order that thread posted them, even though the
            // threads interleave.
            for (int i = 0; i < kTasks; ++i)
                QCOMPARE(seen[std::size_t(t)][std::size_t(i)], i);
        }
    }

    void closeWhileThreadsPost()
    {
        DrainWindow window;
        auto queue = std::make_shared<PlatformTaskQueue>(&window);
        window.queue = queue;
        bool closed = false;
        int ranAfterClose = 0;
        int ran = 0;
        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each worker keeps its own hold on the queue, as the bridge's do.
            threads.emplace_back([q = queue, &stop, &closed, &ranAfterClose, &ran] {
                // Bounded, so a slow (sanitised, loaded) drain still catches up.
                for (int i = 0; i < 5000 && !stop; ++i)
                    q->post([&] {
                        ++ran;
                        if (closed)
                            ++ranAfterClose;
                    });
            });
        }
        // Close only once more than 200 tasks have run, so it lands while the workers are still
        // posting.
        QTRY_VERIFY(ran > 200);
        queue->close();
        // Tasks run only on this thread, so none can run between close and this flag being set;
        // any later run is counted.
        closed = true;
        // discard drops what was queued before close, so the wake-ups still pending find nothing.
        queue->discard();
        QCoreApplication::processEvents();
        // Stopping the workers before joining ends their loops early. The second event pass lets
        // any late wake-up arrive before the count is checked.
        stop = true;
        for (auto& th : threads)
            th.join();
        QCoreApplication::processEvents();
        QCOMPARE(ranAfterClose, 0);
    }
};

QTEST_GUILESS_MAIN(TestPlatformTaskQueue)
#include "test_platform_task_queue.moc"
