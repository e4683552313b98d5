#pragma once

// Shared pieces of the radio tests: a clock the test drives, a medium that
// records its TCP probes, a recorder for the manager's callbacks, and a
// window that drains the bridge's tasks.
#include "host/platform/platform_events.h"
#include "host/platform/sim_radio_medium.h"
#include "host/radio/direct_link_manager.h"
#include "host/radio/direct_p2p_bridge.h"

#include <QEvent>
#include <QObject>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace radiotest {

using flurbeam::BlePeerRecord;
using flurbeam::DirectLinkManager;
using flurbeam::platform::SimRadioMedium;

// Stands in for the host window: each wake-up runs the bridge's queued tasks.
class DrainWindow : public QObject {
public:
    flurbeam::DirectP2pBridge* bridge = nullptr;
    bool event(QEvent* e) override
    {
        if (e->type() == flurbeam::kDrainTasksEvent) {
            if (bridge)
                bridge->DrainTasks();
            return true;
        }
        return QObject::event(e);
    }
};

// Sleeps return at once and move the time on; a hook may act during a sleep.
struct FakeClock {
    std::atomic<std::int64_t> now { 1'000'000 };
    std::atomic<int> sleeps { 0 };
    std::mutex hookMutex;
    std::function<void(int sleepIndex)> onSleep;

    DirectLinkManager::Clock clock()
    {
        return { [this] { return now.load(); },
            [this](int ms) {
                const int index = sleeps++;
                now += ms;
                std::function<void(int)> hook;
                {
                    std::lock_guard lock(hookMutex);
                    hook = onSleep;
                }
                if (hook)
                    hook(index);
            } };
    }
    void setHook(std::function<void(int)> hook)
    {
        std::lock_guard lock(hookMutex);
        onSleep = std::move(hook);
    }
};

class RecordingMedium : public SimRadioMedium {
public:
    using SimRadioMedium::SimRadioMedium;
    ~RecordingMedium() override { stopThread(); }
    bool probeTcp(const QString& address, int port, int timeoutMs) override
    {
        {
            std::lock_guard lock(_probeMutex);
            _probes.append(address + QLatin1Char(':') + QString::number(port));
        }
        return SimRadioMedium::probeTcp(address, port, timeoutMs);
    }
    QStringList probes()
    {
        std::lock_guard lock(_probeMutex);
        return _probes;
    }

private:
    std::mutex _probeMutex;
    QStringList _probes;
};

struct Recorder {
    std::mutex m;
    std::vector<BlePeerRecord> peers;
    int stopped = 0;

    static void onPeer(const BlePeerRecord* record, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard lock(self->m);
        self->peers.push_back(*record);
    }
    static void onStopped(void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard lock(self->m);
        ++self->stopped;
    }
    int peerCount()
    {
        std::lock_guard lock(m);
        return int(peers.size());
    }
    int stoppedCount()
    {
        std::lock_guard lock(m);
        return stopped;
    }
};

// One simulated machine: its medium (owned by its manager) and its manager.
struct Node {
    RecordingMedium* medium = nullptr;
    std::unique_ptr<DirectLinkManager> manager;
    Recorder recorder;

    Node(const QString& folder, const QString& name, FakeClock& clock, const QString& hotspotAddress = {})
    {
        SimRadioMedium::Options o;
        o.folder = folder;
        o.node = name;
        o.hotspotAddress = hotspotAddress;
        o.tickMs = 10;
        auto m = std::make_unique<RecordingMedium>(o);
        medium = m.get();
        manager = std::make_unique<DirectLinkManager>(std::move(m), clock.clock());
        manager->RegisterCallbacks(&Recorder::onPeer, &Recorder::onStopped, &recorder);
    }
};

} // namespace radiotest
