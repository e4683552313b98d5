#pragma once

#include "direct_link_manager.h"
#include "host/platform/platform_task_queue.h"
#include "radio_records.h"

#include "engine/method_channel.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>

namespace flurbeam {
class BinaryMessenger;

// The runner's side of the direct_p2p channel. Each long call runs one
// DirectLinkManager operation on a detached worker thread, which never touches
// the channel: it queues a task carrying the result record in
// PlatformTaskQueue and wakes the window (kDrainTasksEvent), whose handler
// calls DrainTasks(); the task then sends the event, if any, and the reply,
// on the platform thread.
class DirectP2pBridge {
public:
    // Starts a detached thread running the work; false when none could be started.
    using WorkerStarter = std::function<bool(std::function<void()> work)>;

    DirectP2pBridge(BinaryMessenger* messenger, QObject* window);
    DirectP2pBridge(
        BinaryMessenger* messenger, QObject* window, DirectLinkManager& manager, WorkerStarter startWorker = {});
    ~DirectP2pBridge(); // stops all radio work
    DirectP2pBridge(const DirectP2pBridge&) = delete;
    DirectP2pBridge& operator=(const DirectP2pBridge&) = delete;

    void DrainTasks();
    // Any thread; a task posted after the bridge closed is dropped unrun.
    bool PostToPlatformThread(PlatformTaskQueue::Task task);

    // Argument readers: the value when the key holds that type, else the
    // default; arguments that are not a map hold no key.
    static bool GetBoolArg(const QVariant& arguments, const char* key, bool fallback);
    static std::int32_t GetIntArg(const QVariant& arguments, const char* key, std::int32_t fallback);
    static QByteArray GetStringArg(const QVariant& arguments, const char* key, const QByteArray& fallback);

    static void OnPeerFound(const BlePeerRecord* record, void* context);
    static void OnHotspotStopped(void* context);

    static bool StartDetachedThread(std::function<void()> work);

private:
    struct CallbackContext {
        std::shared_ptr<PlatformTaskQueue> queue;
        DirectP2pBridge* bridge;
    };
    using ReplyId = std::uint64_t;

    void HandleMethodCall(const MethodCall& call, const MethodResponder& responder);
    // Runs work on a worker; its task replies later. When no worker can be
    // started, failed() runs at once instead.
    void _runLong(const MethodResponder& responder, std::function<PlatformTaskQueue::Task(ReplyId)> work,
        const std::function<void(ReplyId)>& failed);
    ReplyId _holdReply(const MethodResponder& responder);
    void _reply(ReplyId id, const QVariant& value);
    void _event(const QString& method, const QVariantMap& payload);

    DirectLinkManager& _manager;
    WorkerStarter _startWorker;
    std::shared_ptr<PlatformTaskQueue> _queue;
    std::unique_ptr<CallbackContext> _context;
    std::unique_ptr<MethodChannel> _channel;
    // Replies of calls in flight, only ever touched on the platform thread.
    std::unordered_map<ReplyId, MethodResponder> _pendingReplies;
    ReplyId _nextReplyId = 1;
};

} // namespace flurbeam
