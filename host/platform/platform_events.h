#pragma once

#include <QEvent>

namespace flurbeam {

// Posted to the host window by worker threads (through PlatformTaskQueue) so
// that queued replies and events are sent from the platform thread.
inline constexpr QEvent::Type kDrainTasksEvent = QEvent::Type(QEvent::User + 101);

} // namespace flurbeam
