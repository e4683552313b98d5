#pragma once

// Before a screenshot: wait until every picture in the window has finished
// loading (decoded, or failed), then until a frame with them has been drawn.
// Include only where Qt Quick is linked.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace flurbeam::test {

namespace detail {
// Delegates and popups have no QObject parent in the tree: walk the visual tree.
inline bool picturesSettled(const QQuickItem* item)
{
    constexpr int kLoading = 2; // Image.Loading
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == kLoading)
        return false;
    for (const QQuickItem* child : item->childItems())
        if (!picturesSettled(child))
            return false;
    return true;
}
} // namespace detail

inline bool waitForSettledFrame(QQuickWindow* window, int limitMs = 30000)
{
    if (!QTest::qWaitFor([&] { return detail::picturesSettled(window->contentItem()); }, limitMs))
        return false;
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    window->update();
    return drawn.wait(limitMs);
}

} // namespace flurbeam::test
