// flurbeam-peer receive / send / grab / claim / portal over NearbyService:
// receive mode, a send that finds its target by discovery (or takes an
// address), the two sides of an air grab, and a portal hover. Whatever starts discovery runs only inside a
// network namespace made for it (scripts/netns.sh).
#include "peer_command.h"

#include "models/air_grab_session.h"
#include "models/file_transfer.h"
#include "models/nearby_device.h"
#include "services/http/file_handler.h"
#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"
#include "services/http/portal_stream_client.h"
#include "services/nearby/nearby_service.h"
#include "services/nearby/pairing_qr_payload.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace flurbeam;
using peer::Args;
using peer::quitOnSignals;
using peer::refuseOutsideNamespace;

namespace {

// Milliseconds on the machine's monotonic clock, which every namespace shares:
// benchmarks compare these across processes.
qint64 monoMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are truncated to whole milliseconds: 3 s and 999999999 ns give 3999.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void emitEvent(QJsonObject line)
{
    // insert replaces an existing key, so any tMono the caller set is overwritten with the current
    // time.
    line.insert(QStringLiteral("tMono"), monoMs());
    peer::emitLine(line);
}

// This process's resident set, in MiB: what a failed call left behind.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // Returns -1 when /proc/self/status cannot be read or has no VmRSS line.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

QJsonObject deviceJson(const NearbyDevice& d)
{
    return d.toJson().toObject();
}

void wireIncoming(NearbyService& nearby)
{
    nearby.onIncomingSession = [](const QString& sessionId, const NearbyDevice& sender,
                                   const QList<FileTransfer>& files) {
        // fileCount is the full batch size, while files lists at most kListedFiles entries.
        emitEvent({ { "event", "request" }, { "sessionId", sessionId }, { "sender", sender.id() },
            { "senderIp", sender.ip() }, { "files", peer::filesJson(files) }, { "fileCount", int(files.size()) } });
    };
    nearby.onProgress = [](const QString& sessionId, const QString& fileId, qint64 got, qint64 total, double speed) {
        emitEvent({ { "event", "progress" }, { "sessionId", sessionId }, { "fileId", fileId }, { "bytes", got },
            { "total", total }, { "speed", speed } });
    };
    nearby.onFileComplete = [](const QString& sessionId, const QString& fileId, const QString& path) {
        emitEvent({ { "event", "received" }, { "sessionId", sessionId }, { "fileId", fileId }, { "path", path } });
    };
    nearby.onFileError = [](const QString& sessionId, const QString& fileId, const QString& error) {
        emitEvent({ { "event", "error" }, { "sessionId", sessionId }, { "fileId", fileId }, { "error", error } });
    };
    nearby.onFileCancelled = [](const QString& sessionId, const QString& fileId) {
        emitEvent({ { "event", "cancelled" }, { "sessionId", sessionId }, { "fileId", fileId } });
    };
    // Files that end together are one line, however many they were.
    nearby.onFilesCancelled = [](const QString& sessionId, const QStringList& fileIds) {
        // Only the first id is printed; count says how many files ended together.
        emitEvent({ { "event", "cancelled" }, { "sessionId", sessionId }, { "fileId", fileIds.first() },
            { "count", int(fileIds.size()) } });
    };
    nearby.onFilesFailed = [](const QString& sessionId, const QStringList& fileIds, const QString& error) {
        emitEvent({ { "event", "error" }, { "sessionId", sessionId }, { "fileId", fileIds.first() },
            { "count", int(fileIds.size()) }, { "error", error } });
    };
}

// Offer lines say how the offer came: "http" (one POST to each known peer an
// announcement) or "udp" (the broadcast and direct datagrams, several an
// announcement), so a test can count announcements exactly.
bool offerOverHttp = false;

void emitOffer(const AirGrabSession& offer)
{
    emitEvent({ { "event", "offer" }, { "token", offer.token() }, { "sender", deviceJson(offer.sender()) },
        { "via", offerOverHttp ? "http" : "udp" } });
}

// Marks the offers the HTTP server hands over while it hands them over.
void markHttpOffers(NearbyService& nearby)
{
    HttpTransferServer* server = nearby.httpServer();
    // The handler the server already has is captured by value now, so a handler installed on the
    // server after this call replaces the wrapper. offerOverHttp is true only while the inner
    // handler runs, so an emitOffer reached from inside it reports "http".
    server->onAirGrabReceived = [inner = server->onAirGrabReceived](const AirGrabSession& offer, const QString& from) {
        offerOverHttp = true;
        if (inner)
            inner(offer, from);
        offerOverHttp = false;
    };
}

NearbyService::Options serviceOptions(const QString& portText)
{
    NearbyService::Options o;
    // Empty text keeps the Options default port; non-numeric text becomes port 0 through toUInt.
    if (!portText.isEmpty())
        o.serverPort = quint16(portText.toUInt());
    return o;
}

// Stops every service, then says so.
int finishWith(NearbyService& nearby, int rc)
{
    bool stopped = false;
    // exec has already returned, so this loop keeps processing events in 50 ms waits until the
    // continuation on qApp has run and set stopped.
    nearby.stopAll(false).then(qApp, [&] { stopped = true; });
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    emitEvent({ { "event", "stopped" } });
    return rc;
}

// How long the event loop was held at most: the thread's CPU time between two
// turns of a 10 ms timer (busy, whatever the machine's load) and the timer's
// lateness by the wall clock (busy or waiting for a core).
class LoopWatch {
public:
    LoopWatch()
    {
        // The first sample is taken at construction, so the first tick measures from there.
        _last = now();
        // A precise timer keeps Qt from coarsening the 10 ms interval, which would show up as
        // false lateness.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const Sample s = now();
            // Busy time is thread CPU time between ticks: CPU time going from 5 ms to 17 ms
            // records 12.
            _maxBusyMs = std::max(_maxBusyMs, s.cpuMs - _last.cpuMs);
            // Lateness is the wall gap minus the 10 ms tick: ticks 25 ms apart record 15.
            _maxLateMs = std::max(_maxLateMs, s.wallMs - _last.wallMs - kTickMs);
            _last = s;
        });
        _timer.start(int(kTickMs));
    }
    QJsonObject result() const
    {
        return { { "event", "loop" }, { "maxBusyMs", _maxBusyMs }, { "maxLateMs", _maxLateMs } };
    }

private:
    static constexpr double kTickMs = 10;
    struct Sample {
        double cpuMs;
        double wallMs;
    };
    static Sample now()
    {
        timespec cpu {};
        timespec wall {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        clock_gettime(CLOCK_MONOTONIC, &wall);
        return { cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6, wall.tv_sec * 1e3 + wall.tv_nsec / 1e6 };
    }
    QTimer _timer;
    Sample _last {};
    double _maxBusyMs = 0;
    double _maxLateMs = 0;
};

int receive(const QStringList& input)
{
    Args args { input };
    const QString dir = args.take("--dir");
    const QString portText = args.take("--port");
    QString name = args.take("--name");
    // A missing or non-numeric value gives 0, which means the run lasts until a signal.
    const int durationMs = args.take("--duration-ms").toInt();
    // A missing --dir or any argument not taken makes a usage error.
    if (dir.isEmpty() || !args.rest.isEmpty()) {
        std::fprintf(stderr, "usage: flurbeam-peer receive --dir D [--port P] [--name N] [--duration-ms N]\n");
        return 2;
    }
    // Checked before any service is created, so nothing is advertised outside a test namespace.
    if (refuseOutsideNamespace())
        return 2;
    quitOnSignals();
    // The override is set to an absolute path before the service exists, so a relative --dir does
    // not depend on a later working directory.
    FileHandler::setDownloadsDirectoryOverride(QFileInfo(dir).absoluteFilePath());
    NearbyService nearby(serviceOptions(portText));
    if (name.isEmpty())
        name = QStringLiteral("Receiver ") + nearby.localId();
    wireIncoming(nearby);
    // Runs after the service is built, so it wraps the server's handler the service has already
    // installed.
    markHttpOffers(nearby);
    nearby.onAirGrabReceived = [](const AirGrabSession& offer) { emitOffer(offer); };
    emitEvent({ { "event", "starting" } });
    nearby.startAdvertising(name).then(qApp, [&nearby](bool ok) {
        if (!ok) {
            // A failed start of advertising makes exec return 1, and finishWith still stops the
            // service.
            QCoreApplication::exit(1);
            return;
        }
        // Port 0 is printed when the server reports no port.
        emitEvent({ { "event", "listening" }, { "port", int(nearby.httpServer()->port().value_or(0)) },
            { "device", deviceJson(*nearby.localDevice()) } });
    });
    if (durationMs > 0)
        QTimer::singleShot(durationMs, qApp, [] { QCoreApplication::exit(0); });
    // Built just before exec, so it measures only the event loop's run; its line comes out before
    // the stop.
    LoopWatch loop;
    const int rc = QCoreApplication::exec();
    emitEvent(loop.result());
    return finishWith(nearby, rc);
}

// Parses IP[:PORT], dotted IPv4 and ports 1..65535 only.
std::optional<std::pair<QString, int>> parseAddress(const QString& text)
{
    const auto parsed = PairingQrPayload::parse(text);
    // Any text the pairing parser rejects, or a parse without an ip, gives nullopt.
    if (!parsed || !parsed->ip)
        return std::nullopt;
    return std::pair { *parsed->ip, parsed->port };
}

// The sending side: the reports of one batch as JSON lines, with the test
// controls (a batch pause at some byte count, a per-file cancel).
struct SendRun {
    NearbyService& nearby;
    QList<FileTransfer> transfers;
    // -1 turns the pause off; it also needs pauseMs above 0 or pauseUntilSignal.
    qint64 pauseAt = -1;
    int pauseMs = 0;
    // The pause holds until SIGUSR1 rather than for pauseMs.
    bool pauseUntilSignal = false;
    // -1 turns the cancel off; otherwise the file at this index is cancelled once it has sent
    // cancelAt bytes.
    int cancelIndex = -1;
    qint64 cancelAt = 0;
    // Keeps the pause and the cancel to one each; send does not reset these for a --then batch.
    bool pausedOnce = false;
    bool cancelSent = false;
    bool prepared = false;
    int failures = 0;
    // Ids already reported, so each file gets one result line even when a cancel and an error both
    // arrive for it.
    QSet<QString> finished;

    int indexOf(const QString& fileId) const
    {
        for (qsizetype i = 0; i < transfers.size(); ++i)
            if (transfers.at(i).id() == fileId)
                return int(i);
        return -1;
    }
    void result(const QString& fileId, bool ok, bool cancelled, const QString& error = {})
    {
        if (finished.contains(fileId))
            return;
        finished.insert(fileId);
        // failures counts only files that neither completed nor were cancelled.
        if (!ok && !cancelled)
            ++failures;
        QJsonObject line { { "event", "result" }, { "fileId", fileId }, { "index", indexOf(fileId) }, { "ok", ok },
            { "cancelled", cancelled } };
        if (!error.isEmpty())
            line.insert("error", error);
        emitEvent(line);
    }
    void wire()
    {
        nearby.onProgress = [this](const QString& sessionId, const QString& fileId, qint64 sent, qint64 total,
                                double speed) {
            // The first progress report means the receiver accepted, so a single prepare line with
            // accepted true is printed.
            if (!prepared) {
                prepared = true;
                emitEvent({ { "event", "prepare" }, { "sessionId", sessionId }, { "accepted", true } });
            }
            const int index = indexOf(fileId);
            emitEvent({ { "event", "progress" }, { "fileId", fileId }, { "index", index }, { "sent", sent },
                { "total", total }, { "speed", speed }, { "paused", nearby.batchPaused() } });
            // Pauses once, when a pause is set up, the threshold is reached and the file is not
            // complete yet: with pauseAt 1000, progress of 1024 of 4096 pauses, but 4096 of 4096
            // does not.
            if ((pauseMs > 0 || pauseUntilSignal) && pauseAt >= 0 && !pausedOnce && sent >= pauseAt && sent < total) {
                pausedOnce = true;
                nearby.setBatchPaused(true);
                const auto resume = [this, fileId] {
                    nearby.setBatchPaused(false);
                    emitEvent({ { "event", "resumed" }, { "fileId", fileId } });
                };
                // Ready for the signal before the line that asks for it.
                if (pauseUntilSignal)
                    peer::onUserSignal(resume);
                else
                    QTimer::singleShot(pauseMs, qApp, resume);
                emitEvent({ { "event", "paused" }, { "fileId", fileId }, { "sent", sent } });
            }
            if (index == cancelIndex && !cancelSent && sent >= cancelAt && sent < total) {
                cancelSent = true;
                // The cancel runs on the next event-loop turn, after this progress callback has
                // returned, not from inside it.
                QTimer::singleShot(0, qApp, [this, fileId] { nearby.cancelFileTransfer(fileId); });
            }
        };
        nearby.onFileComplete
            = [this](const QString&, const QString& fileId, const QString&) { result(fileId, true, false); };
        nearby.onFileError = [this](const QString& sessionId, const QString& fileId, const QString& error) {
            // A decline arrives as an error before any progress, so it also becomes the single
            // prepare line, with accepted false.
            if (!prepared && error.startsWith(QLatin1String("Target device declined"))) {
                prepared = true;
                emitEvent({ { "event", "prepare" }, { "sessionId", sessionId }, { "accepted", false } });
            }
            result(fileId, false, false, error);
        };
        nearby.onFileCancelled = [this](const QString&, const QString& fileId) { result(fileId, false, true); };
        nearby.onFilesCancelledByReceiver = [this](const QString&, const QStringList& fileIds, const QString& reason) {
            // Each file the receiver cancelled gets its own result line, carrying the receiver's
            // reason as the error.
            for (const QString& id : fileIds)
                result(id, false, true, reason);
        };
    }
    QFuture<bool> start(const NearbyDevice& target)
    {
        emitEvent({ { "event", "tap" }, { "target", deviceJson(target) } });
        QStringList paths;
        for (const FileTransfer& t : transfers)
            paths.append(*t.filePath());
        return nearby.sendFilesStream(paths, target, transfers);
    }
};

int send(const QStringList& input)
{
    Args args { input };
    const QString to = args.take("--to");
    const QString toName = args.take("--to-name");
    const bool first = args.flag("--first");
    QString name = args.take("--name");
    const QString pauseAtText = args.take("--pause-at");
    const int pauseMs = args.take("--pause-ms").toInt();
    const bool pauseUntilSignal = args.flag("--pause-until-signal");
    const QString cancelIndexText = args.take("--cancel-index");
    const qint64 cancelAt = args.take("--cancel-at").toLongLong();
    const QString timeoutText = args.take("--timeout-ms");
    // Defaults to 30 s; the timeout applies only while discovery has not chosen a target.
    const int timeoutMs = timeoutText.isEmpty() ? 30000 : timeoutText.toInt();
    const QString thenText = args.take("--then");
    const int lingerMs = args.take("--linger-ms").toInt();
    // Exactly one way of finding the target must be given, and at least one file must remain in
    // rest.
    const int ways = int(!to.isEmpty()) + int(!toName.isEmpty()) + int(first);
    if (ways != 1 || args.rest.isEmpty()) {
        std::fprintf(stderr,
            "usage: flurbeam-peer send (--to IP[:PORT] | --to-name NAME | --first) [--then IP[:PORT]] [--name N] "
            "[--pause-at BYTES (--pause-ms MS | --pause-until-signal)] [--cancel-index I --cancel-at BYTES] "
            "[--timeout-ms MS] [--linger-ms MS] FILE...\n");
        return 2;
    }
    std::optional<std::pair<QString, int>> address;
    std::optional<std::pair<QString, int>> then;
    if (!thenText.isEmpty() && !(then = parseAddress(thenText))) {
        std::fprintf(stderr, "send: --then needs a dotted IPv4 address and an optional port 1..65535\n");
        return 2;
    }
    if (!to.isEmpty()) {
        address = parseAddress(to);
        if (!address) {
            std::fprintf(stderr, "send: --to needs a dotted IPv4 address and an optional port 1..65535\n");
            return 2;
        }
    } else if (refuseOutsideNamespace()) {
        return 2;
    }
    QList<FileTransfer> transfers;
    // The current time in ms is the batch number, so file ids differ between runs.
    if (!peer::transfersFor(args.rest, QDateTime::currentMSecsSinceEpoch(), &transfers))
        return 2;
    quitOnSignals();

    NearbyService nearby;
    if (name.isEmpty())
        name = QStringLiteral("Sender ") + nearby.localId();
    nearby.ensureLocalDevice(name);
    // run keeps a reference to nearby; both live in this frame until exec and finishWith have
    // returned.
    SendRun run { nearby, transfers };
    run.pauseAt = pauseAtText.isEmpty() ? -1 : pauseAtText.toLongLong();
    run.pauseMs = pauseMs;
    run.pauseUntilSignal = pauseUntilSignal;
    run.cancelIndex = cancelIndexText.isEmpty() ? -1 : cancelIndexText.toInt();
    run.cancelAt = cancelAt;
    run.wire();

    // A typed address: ask who is there, as the app does, then send.
    std::function<void(const std::pair<QString, int>&)> sendToAddress;
    const auto sendTo = [&](const NearbyDevice& target) {
        run.start(target).then(qApp, [&](bool ok) {
            emitEvent({ { "event", "done" }, { "ok", ok }, { "failures", run.failures }, { "rssMiB", residentMiB() } });
            if (!then) {
                // What the batch left running (a cancel told again) may go on a while.
                QTimer::singleShot(lingerMs, qApp, [&] { QCoreApplication::exit(run.failures ? 1 : 0); });
                return;
            }
            // The same files again from the same process, to the next device.
            const auto next = *then;
            then.reset();
            run.transfers.clear();
            // Result bookkeeping starts over for the new batch, while pausedOnce and cancelSent
            // stay set, so pause and cancel happen only in the first batch.
            run.finished.clear();
            run.failures = 0;
            run.prepared = false;
            peer::transfersFor(args.rest, QDateTime::currentMSecsSinceEpoch(), &run.transfers);
            sendToAddress(next);
        });
    };
    // sendTo is copied into the closure; both closures refer back to locals of send, which stay
    // alive while exec runs.
    sendToAddress = [&, sendTo](const std::pair<QString, int>& where) {
        nearby.httpClient()
            ->pingWithRetry(where.first, where.second, 2, std::chrono::milliseconds(250))
            .then(qApp, [&, sendTo, where](const std::optional<NearbyDevice>& answer) {
                // With no answer, the target is built from the address alone, with an id starting
                // "manual-".
                const NearbyDevice target = answer
                    ? *answer
                    : NearbyDevice(QStringLiteral("manual-") + where.first, where.first, where.first, where.second);
                // Only a device that answered is added to the service's device list.
                if (answer)
                    nearby.addManualDevice(*answer);
                emitEvent(
                    { { "event", "found" }, { "device", deviceJson(target) }, { "answered", answer.has_value() } });
                sendTo(target);
            });
    };

    bool chosen = false;
    if (address) {
        sendToAddress(*address);
    } else {
        nearby.onDeviceFound = [&, sendTo](const NearbyDevice& d) {
            emitEvent({ { "event", "found" }, { "device", deviceJson(d) } });
            // chosen admits only the first match, and a device without a LAN IP is never chosen,
            // though every found device is still printed.
            if (chosen || !d.hasLanIp())
                return;
            // --first takes any device; otherwise the name must equal --to-name exactly.
            if (!first && d.name() != toName)
                return;
            chosen = true;
            const QString id = d.id();
            nearby.requestConnection(id).then(qApp, [&, id, sendTo](bool reachable) {
                emitEvent({ { "event", "connection" }, { "id", id }, { "ok", reachable } });
                const auto target = nearby.getDevice(id);
                // An unreachable device, or one the service no longer knows, makes exec return 1.
                if (!reachable || !target) {
                    QCoreApplication::exit(1);
                    return;
                }
                sendTo(*target);
            });
        };
        // Discovery starts after onDeviceFound is set, so no found device is missed.
        nearby.promoteToActiveDiscovery(name).then(qApp, [](bool ok) {
            emitEvent({ { "event", "discovering" }, { "ok", ok } });
        });
        // The timeout exits with 3 only if nothing was chosen; once a transfer starts, it has no
        // time limit here.
        QTimer::singleShot(timeoutMs, qApp, [&] {
            if (!chosen) {
                emitEvent({ { "event", "timeout" } });
                QCoreApplication::exit(3);
            }
        });
    }
    return finishWith(nearby, QCoreApplication::exec());
}

int grab(const QStringList& input)
{
    Args args { input };
    QString name = args.take("--name");
    const QString ttlText = args.take("--ttl-ms");
    // The offer lives 20 s unless --ttl-ms says otherwise.
    const int ttlMs = ttlText.isEmpty() ? 20000 : ttlText.toInt();
    if (args.rest.size() != 1) {
        std::fprintf(stderr, "usage: flurbeam-peer grab [--name N] [--ttl-ms MS] FILE\n");
        return 2;
    }
    if (refuseOutsideNamespace())
        return 2;
    QList<FileTransfer> transfers;
    if (!peer::transfersFor(args.rest, QDateTime::currentMSecsSinceEpoch(), &transfers))
        return 2;
    quitOnSignals();

    NearbyService nearby;
    if (name.isEmpty())
        name = QStringLiteral("Grabber ") + nearby.localId();
    SendRun run { nearby, transfers };
    run.wire();
    std::optional<AirGrabSession> offer;
    bool sending = false;
    nearby.activeAirSessionProvider = [&]() -> std::optional<AirGrabSession> {
        // The offer is served to askers only while it is staged, unexpired and unclaimed.
        if (offer && !offer->isExpired() && !sending)
            return offer;
        return std::nullopt;
    };
    nearby.onDeviceFound = [&](const NearbyDevice& d) {
        emitEvent({ { "event", "found" }, { "device", deviceJson(d) } });
        // Each newly found device gets the offer pushed to it directly while it is unclaimed.
        if (offer && !sending)
            nearby.pushAirGrabToDevice(*offer, d);
    };
    nearby.onAirClaimReceived = [&](const QString& token, const NearbyDevice& claimer) {
        // Claims for another token, or after the first accepted claim, are ignored.
        if (!offer || token != offer->token() || sending)
            return;
        // Set before the send starts, so rebroadcasts, pushes and later claims stop at once.
        sending = true;
        emitEvent({ { "event", "claimed" }, { "token", token }, { "claimer", deviceJson(claimer) } });
        run.start(claimer).then(qApp, [&run](bool ok) {
            emitEvent({ { "event", "done" }, { "ok", ok }, { "failures", run.failures } });
            QCoreApplication::exit(ok ? 0 : 1);
        });
    };
    // Lives on this frame, so it keeps running until exec returns.
    QTimer offerTimer;
    nearby.ensureAirDeviceReady(name).then(qApp, [&](const NearbyDevice& local) {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
        // One file, the first of the batch, expiring ttlMs from now.
        offer = AirGrabSession(token, local, 1, transfers.first().fileName(), transfers.first().fileSize(),
            QDateTime::currentDateTime().addMSecs(ttlMs));
        emitEvent({ { "event", "staged" }, { "token", token }, { "device", deviceJson(local) } });
        nearby.broadcastAirGrab(*offer);
        // Repeat the offer while nobody has claimed it, as datagrams may be lost.
        QObject::connect(&offerTimer, &QTimer::timeout, qApp, [&] {
            if (sending)
                return;
            if (offer->isExpired()) {
                emitEvent({ { "event", "expired" } });
                QCoreApplication::exit(3);
                return;
            }
            nearby.broadcastAirGrab(*offer);
        });
        offerTimer.start(1000);
    });
    return finishWith(nearby, QCoreApplication::exec());
}

int claim(const QStringList& input)
{
    Args args { input };
    const QString dir = args.take("--dir");
    QString name = args.take("--name");
    const QString timeoutText = args.take("--timeout-ms");
    // The run waits 60 s by default before giving up with exit code 3.
    const int timeoutMs = timeoutText.isEmpty() ? 60000 : timeoutText.toInt();
    if (dir.isEmpty() || !args.rest.isEmpty()) {
        std::fprintf(stderr, "usage: flurbeam-peer claim --dir D [--name N] [--timeout-ms MS]\n");
        return 2;
    }
    if (refuseOutsideNamespace())
        return 2;
    quitOnSignals();
    FileHandler::setDownloadsDirectoryOverride(QFileInfo(dir).absoluteFilePath());

    NearbyService nearby;
    if (name.isEmpty())
        name = QStringLiteral("Claimer ") + nearby.localId();
    wireIncoming(nearby);
    // This run counts files one by one.
    nearby.onFilesCancelled = nullptr;
    nearby.onFilesFailed = nullptr;
    bool claimed = false;
    int expected = -1;
    int done = 0;
    int failed = 0;
    nearby.onIncomingSession
        = [&](const QString& sessionId, const NearbyDevice& sender, const QList<FileTransfer>& files) {
              // The request's file count is what settle waits for; until a request arrives,
              // expected stays -1 and settle never exits.
              expected = int(files.size());
              emitEvent({ { "event", "request" }, { "sessionId", sessionId }, { "sender", sender.id() },
                  { "senderIp", sender.ip() }, { "files", int(files.size()) } });
          };
    const auto settle = [&] {
        // Exits once every file has an outcome: expected 3 with 2 done and 1 failed exits with 1.
        if (expected >= 0 && done + failed >= expected)
            QCoreApplication::exit(failed ? 1 : 0);
    };
    // The lines wireIncoming prints, then the count.
    nearby.onFileComplete
        = [&, print = nearby.onFileComplete](const QString& sessionId, const QString& fileId, const QString& path) {
              print(sessionId, fileId, path);
              ++done;
              settle();
          };
    nearby.onFileError
        = [&, print = nearby.onFileError](const QString& sessionId, const QString& fileId, const QString& error) {
              print(sessionId, fileId, error);
              ++failed;
              settle();
          };
    markHttpOffers(nearby);
    nearby.onAirGrabReceived = [&](const AirGrabSession& offer) {
        emitOffer(offer);
        // Every offer is printed, but only the first unexpired one is claimed.
        if (claimed || offer.isExpired())
            return;
        claimed = true;
        nearby.sendAirClaim(offer).then(qApp, [token = offer.token()] {
            // The claim line comes out only after sendAirClaim's future has finished.
            emitEvent({ { "event", "claim" }, { "token", token } });
        });
    };
    nearby.ensureAirDeviceReady(name).then(qApp, [](const NearbyDevice& local) {
        emitEvent({ { "event", "ready" }, { "device", deviceJson(local) } });
    });
    // Unconditional: if settle has not exited by then, the run ends with 3 even in the middle of a
    // transfer.
    QTimer::singleShot(timeoutMs, qApp, [] {
        emitEvent({ { "event", "timeout" } });
        QCoreApplication::exit(3);
    });
    return finishWith(nearby, QCoreApplication::exec());
}

// Hovers a card over one device's portal for a while, then (with --then)
// over a second one's: whether each socket was still open at the end.
int portal(const QStringList& input)
{
    Args args { input };
    const auto to = parseAddress(args.take("--to"));
    const QString thenText = args.take("--then");
    // An empty --then means a single target; a --then that does not parse is a usage error below.
    const auto then = thenText.isEmpty() ? std::nullopt : parseAddress(thenText);
    const QString durationText = args.take("--duration-ms");
    const int durationMs = durationText.isEmpty() ? 5000 : durationText.toInt();
    if (!to || (!thenText.isEmpty() && !then)) {
        std::fprintf(stderr, "usage: flurbeam-peer portal --to IP:PORT [--then IP:PORT] [--duration-ms MS]\n");
        return 2;
    }
    quitOnSignals();
    PortalStreamClient client;
    QList<std::pair<QString, int>> targets { *to };
    if (then)
        targets.append(*then);
    int failures = 0;
    std::function<void()> next;
    // Handles one target at a time: each hover's end calls next for the following one, and an
    // empty list ends the loop with 1 if any hover failed.
    next = [&] {
        if (targets.isEmpty()) {
            QCoreApplication::exit(failures ? 1 : 0);
            return;
        }
        const auto where = targets.takeFirst();
        client.connect(where.first, where.second).then(qApp, [&, where](bool ok) {
            emitEvent({ { "event", "connected" }, { "to", where.first }, { "ok", ok } });
            // A fresh frame timer for each target, parented to qApp and deleted when its hover
            // ends.
            auto* frames = new QTimer(qApp);
            // Shared, so the frame callback and the end callback see the same count.
            auto count = std::make_shared<int>(0);
            QObject::connect(frames, &QTimer::timeout, qApp, [&client, count] {
                client.sendDragMove(QStringLiteral("portal.bin"), 0.5, 1.0);
                ++*count;
            });
            frames->start(16);
            QTimer::singleShot(durationMs, qApp, [&, frames, count, ok, where] {
                frames->deleteLater();
                // Read before the cancel and the disconnect, so openAtEnd reflects the socket
                // during the hover.
                const bool open = client.isConnected();
                client.sendDragCancel();
                (void)client.disconnect();
                if (!ok || !open)
                    ++failures;
                emitEvent({ { "event", "result" }, { "to", where.first }, { "frames", *count }, { "openAtEnd", open },
                    { "rssMiB", residentMiB() } });
                next();
            });
        });
    };
    next();
    // No NearbyService is involved, so exec's result is returned directly, with no stop step.
    return QCoreApplication::exec();
}

} // namespace

FLURBEAM_PEER_COMMAND("receive", "--dir D [--port P] [--name N] [--duration-ms N]: receive mode", receive);
FLURBEAM_PEER_COMMAND("send",
    "(--to IP[:PORT] | --to-name NAME | --first) [--then IP[:PORT]] [--name N] "
    "[--pause-at BYTES (--pause-ms MS | --pause-until-signal)] "
    "[--cancel-index I --cancel-at BYTES] [--timeout-ms MS] [--linger-ms MS] FILE...",
    send);
FLURBEAM_PEER_COMMAND("grab", "[--name N] [--ttl-ms MS] FILE: offer an air grab, send to whoever claims it", grab);
FLURBEAM_PEER_COMMAND("claim", "--dir D [--name N] [--timeout-ms MS]: claim the first air-grab offer seen", claim);
FLURBEAM_PEER_COMMAND("portal",
    "--to IP:PORT [--then IP:PORT] [--duration-ms MS]: hover a card over that device's portal, a frame per 16 ms",
    portal);
