#pragma once

// Runs the event loop until a future has finished (or the time is up).
#include <QFuture>
#include <QTest>

template <typename T> T awaitFuture(QFuture<T> f, int timeoutMs = 5000)
{
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, timeoutMs))
        qFatal("future did not finish within %d ms", timeoutMs);
    if constexpr (!std::is_void_v<T>)
        return f.result();
}
