#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace flurbeam {

// Carries work from any thread to the platform thread. A post appends a task
// and wakes the window with kDrainTasksEvent; the window's handler drains the
// queue on the platform thread. Once closed, posts are dropped unrun. The
// queue is shared (std::shared_ptr) by the bridge and every worker still
// running, so a late worker finds it closed rather than gone.
class PlatformTaskQueue {
public:
    using Task = std::function<void()>;

    explicit PlatformTaskQueue(QObject* window);
    PlatformTaskQueue(const PlatformTaskQueue&) = delete;
    PlatformTaskQueue& operator=(const PlatformTaskQueue&) = delete;

    // Any thread. False when the task was dropped (closed, or no window).
    bool post(Task task);
    // Platform thread: runs the queued tasks in order, each outside the mutex.
    void drain();
    // Platform thread: no task runs any more and later posts are dropped.
    void close();
    // Drops the tasks still queued, destroying them outside the mutex.
    void discard();
    bool isOpen() const;
    std::size_t pending() const;

private:
    mutable std::mutex _mutex;
    bool _alive = true;
    QObject* _window;
    std::deque<Task> _tasks;
};

} // namespace flurbeam
