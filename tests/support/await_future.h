#pragma once

// Waiting for a state, never for a time: these spin the event loop until the
// future is done. The limit only ends a test that hangs.
#include <QFuture>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTest>

#include <type_traits>

namespace flurbeam::test {

constexpr int kHangLimitMs = 20000;

template <typename T> T awaitFuture(const QFuture<T>& f, int limitMs = kHangLimitMs)
{
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, limitMs))
        qFatal("the future did not finish within %d ms", limitMs);
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

// Waits until whoever already waits on `f` (a coroutine, a watcher) has been
// told that it finished: a watcher attached now is told after them.
template <typename T> bool awaitDelivered(const QFuture<T>& f, int limitMs = kHangLimitMs)
{
    QFutureWatcher<T> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(f);
    return finished.wait(limitMs) || !finished.isEmpty();
}

} // namespace flurbeam::test
