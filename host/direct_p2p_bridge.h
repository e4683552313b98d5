#pragma once

#include <QObject>
#include <QPointer>

namespace flurbeam {
class BinaryMessenger;

// The runner's side of the direct_p2p channel. Constructed by the host window
// from (messenger, window); worker threads queue their replies and post
// kDrainTasksEvent to the window, whose handler calls DrainTasks().
class DirectP2pBridge {
public:
    DirectP2pBridge(BinaryMessenger* messenger, QObject* window);
    ~DirectP2pBridge(); // stops all radio work
    DirectP2pBridge(const DirectP2pBridge&) = delete;
    DirectP2pBridge& operator=(const DirectP2pBridge&) = delete;

    void DrainTasks();

private:
    BinaryMessenger* _messenger;
    QPointer<QObject> _window;
};

} // namespace flurbeam
