#include "platform_task_queue.h"

#include "platform_events.h"

#include <QCoreApplication>
#include <QEvent>

namespace flurbeam {

PlatformTaskQueue::PlatformTaskQueue(QObject* window)
    : _window(window)
{
}

bool PlatformTaskQueue::post(Task task)
{
    std::unique_lock lock(_mutex);
    if (!_alive || !_window) {
        lock.unlock();
        task = nullptr; // destroyed unrun, outside the mutex
        return false;
    }
    _tasks.push_back(std::move(task));
    // Posted under the mutex: close() takes it before the window may go, so
    // the window cannot be destroyed between the check above and the post.
    // Posting never blocks on the platform thread, which never holds this
    // mutex while waiting for anything.
    QCoreApplication::postEvent(_window, new QEvent(kDrainTasksEvent));
    return true;
}

void PlatformTaskQueue::drain()
{
    std::unique_lock lock(_mutex);
    while (_alive && !_tasks.empty()) {
        Task task = std::move(_tasks.front());
        _tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

void PlatformTaskQueue::close()
{
    std::lock_guard lock(_mutex);
    _alive = false;
}

void PlatformTaskQueue::discard()
{
    std::deque<Task> dropped;
    {
        std::lock_guard lock(_mutex);
        dropped.swap(_tasks);
    }
}

bool PlatformTaskQueue::isOpen() const
{
    std::lock_guard lock(_mutex);
    return _alive;
}

std::size_t PlatformTaskQueue::pending() const
{
    std::lock_guard lock(_mutex);
    return _tasks.size();
}

} // namespace flurbeam
