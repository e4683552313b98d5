// The transfer state and the transfer screen's model under large batches.
// Incoming: a real prepare of N files over loopback to a real server wired to
// TransferProvider as the root view wires it, the transfer screen's model
// showing the batch, then the sender's cancel of the whole session.
// Outgoing: sendFiles of N files, then the user's cancel-all followed by the
// queue's cancel report for the batch, and a refused prepare that fails every
// file (reported as the root view wires the queue).
// Sending: the outgoing queue uploads N one-byte files over loopback to a
// stand-in receiver on its own thread, its reports wired to TransferProvider
// as the root view wires them, with the transfer screen's model and the home
// screen's transfer bar (its text and batchProgress) read at every change.
// Prints, per case, the longest the GUI thread was held (a 1 ms heartbeat's
// largest gap), the time from request to its effect, and the RSS. The peer's
// side runs on its own thread. Asserts nothing.
//   <build>/bench/transfer_state_bench [N...]   (default 10000 50000 100000)
// FLURBEAM_BENCH_ONLY=REGEX runs only the cases whose name matches (an
// incoming cancel always follows its prepare).
#include "models/nearby_device.h"
#include "providers/transfer_provider.h"
#include "screens/home/home_controller.h"
#include "screens/shared/screen_services.h"
#include "screens/transfer/transfer_screen_model.h"
#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"
#include "services/nearby/nearby_transfer_queue.h"
#include "services/support/coro.h"
#include "services/support/timer_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

using namespace flurbeam;

namespace {

bool wanted(const char* what)
{
    // The pattern is built once, on the first call. The default "." matches every name, and
    // matching is unanchored, so FLURBEAM_BENCH_ONLY=outgoing selects all three outgoing cases.
    static const QRegularExpression only(qEnvironmentVariable("FLURBEAM_BENCH_ONLY", QStringLiteral(".")));
    return only.match(QString::fromLatin1(what)).hasMatch();
}

// Reads a line such as "VmRSS:  204800 kB", takes the first number after the key and divides by
// 1024, so 204800 kB gives 200 MB. It returns 0 if the file cannot be opened or the key is absent.
double rssMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The largest gap between turns of the event loop while it runs.
class Heartbeat {
public:
    // A 1 ms precise timer records the gap since its previous tick. Any time the thread spends
    // blocked shows up as one long gap.
    Heartbeat()
    {
        _timer.setInterval(1);
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _maxGapNs = std::max(_maxGapNs, now - _lastNs);
            _lastNs = now;
        });
    }
    void start()
    {
        _clock.start();
        // _lastNs is reset to 0 together with the clock, so the first tick measures from start().
        _lastNs = 0;
        _maxGapNs = 0;
        _timer.start();
    }
    // Also counts a call made outside the loop (between start and now).
    double stopMs()
    {
        // The stretch from the last tick to now is counted too, covering a blocking call made
        // after the last tick.
        _maxGapNs = std::max(_maxGapNs, _clock.nsecsElapsed() - _lastNs);
        _timer.stop();
        return double(_maxGapNs) / 1e6;
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _lastNs = 0;
    qint64 _maxGapNs = 0;
};

// A blocking HTTP/1.1 request on a fresh connection; the status code, or -1.
int post(quint16 port, const std::string& path, const std::string& body)
{
    // A blocking client used only from the peer thread. A failed connect gives -1 without sending
    // anything.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    // With Connection: close, one request uses one connection. Reading stops once the header block
    // has arrived; the body is not read.
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, 0);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    std::string reply;
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, size_t(n));
        if (reply.find("\r\n\r\n") != std::string::npos)
            break;
    }
    close(fd);
    // The status code starts at offset 9 of "HTTP/1.1 200 ...", which gives 200. A reply of 12
    // bytes or fewer gives -1.
    return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : -1;
}

// Runs fn on a thread while the loop spins; returns fn's result.
template <typename Fn> int onPeerThread(Fn fn)
{
    // -2 marks "not finished", so fn must never return -2 or the loop would never quit.
    std::atomic<int> result { -2 };
    std::thread t([&] { result = fn(); });
    // The loop keeps turning while the peer's blocking call runs, so the server and provider
    // living on this thread can answer it and the heartbeat keeps ticking.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (result != -2)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    // The join follows the quit, and the thread has set result by then, so the join only reclaims
    // the thread.
    t.join();
    return result;
}

// Processes events in 5 ms slices until done() holds or the timeout passes. It does not report
// which happened, and callers print their row either way.
void spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void row(const char* what, int n, double heldMs, double totalMs, const QString& note = {})
{
    // The per-file figure is totalMs * 1000 / n, so 1500 ms for 10000 files gives 150 us. VmHWM is
    // the peak resident size so far.
    std::printf("%-34s %7d  longest call %9.1f ms  total %9.1f ms  %6.2f us/file  RSS %6.0f MB (peak %6.0f)%s%s\n",
        what, n, heldMs, totalMs, totalMs * 1000.0 / n, rssMb("VmRSS:"), rssMb("VmHWM:"), note.isEmpty() ? "" : "  ",
        qPrintable(note));
    std::fflush(stdout);
}

void incoming(int n)
{
    // The chain is provider, then source, then screen model. The screen is marked visible so it
    // refreshes, and every changed signal is counted.
    TransferProvider provider;
    TransferProviderSource source(&provider);
    TransferScreenModel screen;
    screen.setSource(&source);
    screen.setScreenVisible(true);
    int refreshes = 0;
    QObject::connect(&screen, &TransferScreenModel::changed, [&refreshes] { ++refreshes; });

    HttpTransferServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    // Port 0 leaves the choice to the system. startServer returns the port actually bound, or
    // nothing on failure.
    options.port = 0;
    HttpTransferServer server(options);
    double stateMs = 0; // the state and the screen's share of the longest call
    // Every prepare is accepted. Only the provider's handling of the batch is timed, to separate
    // it from parsing and HTTP.
    server.onTransferRequest = [&provider, &stateMs](const QString& sessionId, const NearbyDevice& sender,
                                   const QList<FileTransfer>& files, const QString&) {
        QElapsedTimer t;
        t.start();
        provider.handleIncomingBatch(sender, files, sessionId);
        stateMs = double(t.nsecsElapsed()) / 1e6;
        return coro::ready(true);
    };
    server.onFileCancelled = [&provider](const QString& sessionId, const QString& fileId) {
        provider.markTransferCancelled(fileId, sessionId);
    };
    server.onFileError = [&provider](const QString& sessionId, const QString& fileId, const QString& message) {
        provider.markTransferFailed(fileId, message, sessionId);
    };
    // The bulk cancel is timed the same way and overwrites stateMs for the cancel row.
    server.onFilesCancelled = [&provider, &stateMs](const QString& sessionId, const QStringList& fileIds) {
        QElapsedTimer t;
        t.start();
        provider.markTransfersCancelled(fileIds, sessionId);
        stateMs = double(t.nsecsElapsed()) / 1e6;
    };
    server.onFilesFailed = [&provider](const QString& sessionId, const QStringList& fileIds, const QString& message) {
        provider.markTransfersFailed(fileIds, message, sessionId);
    };
    const auto port = server.startServer(NearbyDevice("rcv00001", "Receiver", "127.0.0.1", 53318));
    if (!port) {
        std::fprintf(stderr, "no server port\n");
        return;
    }
    const NearbyDevice sender("snd00001", "Sender", "127.0.0.1", 53318, { .deviceType = "linux" });
    const std::string sessionId = "sess_bench" + std::to_string(n);
    // For n = 2 the files array is
    // [{"id":"f0","name":"photo_0.jpg","size":1000},{"id":"f1","name":"photo_1.jpg","size":1001}].
    std::string body
        = "{\"sessionId\":\"" + sessionId + "\",\"sender\":" + sender.toJson().toBytes().toStdString() + ",\"files\":[";
    for (int i = 0; i < n; ++i)
        body += std::string(i ? "," : "") + "{\"id\":\"f" + std::to_string(i) + "\",\"name\":\"photo_"
            + std::to_string(i) + ".jpg\",\"size\":" + std::to_string(1000 + i) + "}";
    body += "]}";

    Heartbeat beat;
    QElapsedTimer clock;
    beat.start();
    clock.start();
    // The heartbeat and clock are already running, so the row covers the whole request up to the
    // screen showing every file.
    const int prepared = onPeerThread([&] { return post(*port, "/api/v1/prepare", body); });
    // The wait is capped at 10 minutes. A short count is still printed.
    spinUntil([&] { return screen.fileCount() == n; }, 600000);
    double total = double(clock.nsecsElapsed()) / 1e6;
    row("incoming: prepare", n, beat.stopMs(), total,
        QStringLiteral("HTTP %1, %2 screen refreshes, state + screen %3 ms")
            .arg(prepared)
            .arg(refreshes)
            .arg(stateMs, 0, 'f', 1));

    // The cancel reuses this server and session, which is why it only runs after the prepare.
    if (!wanted("incoming: sender cancels session"))
        return;
    refreshes = 0;
    stateMs = 0;
    beat.start();
    clock.restart();
    const int cancelled
        = onPeerThread([&] { return post(*port, "/api/v1/cancel?sessionId=" + sessionId, std::string()); });
    // Until the screen shows the batch cancelled.
    spinUntil([&] { return provider.cancelledBatchCount() == n && refreshes > 0 && screen.complete(); }, 3600000);
    total = double(clock.nsecsElapsed()) / 1e6;
    row("incoming: sender cancels session", n, beat.stopMs(), total,
        QStringLiteral("HTTP %1, %2 screen refreshes, %3 cancelled, state + screen %4 ms")
            .arg(cancelled)
            .arg(refreshes)
            .arg(provider.cancelledBatchCount())
            .arg(stateMs, 0, 'f', 1));
}

void outgoing(int n, const QString& file)
{
    TransferProvider provider;
    TransferProviderSource source(&provider);
    TransferScreenModel screen;
    screen.setSource(&source);
    screen.setScreenVisible(true);
    int refreshes = 0;
    QObject::connect(&screen, &TransferScreenModel::changed, [&refreshes] { ++refreshes; });
    // The list holds n copies of the same one-byte path.
    const QStringList files(n, file);
    const NearbyDevice target("rcv00001", "Receiver", "127.0.0.1", 53318);

    Heartbeat beat;
    QElapsedTimer clock;
    beat.start();
    clock.start();
    // The queue is absent, so here the queue's reports are the direct provider calls made below.
    provider.sendFiles(target, files, nullptr);
    // Until every file is registered (a large batch goes on over a few turns).
    spinUntil([&] { return provider.currentBatchIds().size() == n; }, 600000);
    row("outgoing: sendFiles", n, beat.stopMs(), double(clock.nsecsElapsed()) / 1e6,
        QStringLiteral("%1 screen refreshes").arg(refreshes));

    // The user's cancel-all, then the queue reporting each file cancelled.
    if (!wanted("outgoing: cancel-all + reports"))
        return;
    const QStringList ids = provider.currentBatchIds();
    // A fixed session id is passed with the queue-style reports below.
    const QString sessionId = QStringLiteral("sess_bench");
    refreshes = 0;
    beat.start();
    clock.restart();
    provider.cancelAll();
    // One turn of the loop lets events posted by cancelAll run before the per-file reports arrive.
    QCoreApplication::processEvents();
    provider.markTransfersCancelled(ids, sessionId);
    spinUntil([&] { return refreshes > 0 && screen.complete(); }, 600000);
    row("outgoing: cancel-all + reports", n, beat.stopMs(), double(clock.nsecsElapsed()) / 1e6,
        QStringLiteral("%1 screen refreshes").arg(refreshes));

    // A refused prepare: the queue fails every file.
    if (!wanted("outgoing: refused prepare"))
        return;
    // The cancelled session is closed before a second batch of n files is registered for the
    // refusal.
    provider.closeSession();
    provider.sendFiles(target, files, nullptr);
    spinUntil([&] { return provider.currentBatchIds().size() == n; }, 600000);
    const QStringList again = provider.currentBatchIds();
    refreshes = 0;
    beat.start();
    clock.restart();
    provider.markTransfersFailed(again, QStringLiteral("Target device declined or unreachable"), sessionId);
    spinUntil([&] { return refreshes > 0 && screen.complete(); }, 600000);
    row("outgoing: refused prepare", n, beat.stopMs(), double(clock.nsecsElapsed()) / 1e6,
        QStringLiteral("%1 screen refreshes").arg(refreshes));
}

// A receiver that accepts every prepare and upload without storing anything,
// one request per connection, on its own thread.
class StandInReceiver {
public:
    StandInReceiver()
    {
        // sin_port stays 0 from the value-initialised address, so the kernel picks the port and
        // getsockname reads it back. If any step fails, port stays 0 and no thread starts.
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (bind(_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(_fd, 128) != 0
            || getsockname(_fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
            return;
        port = ntohs(at.sin_port);
        _thread = std::thread([this] { _serve(); });
    }
    // _stop is set before shutdown, so the accept that shutdown wakes returns into a loop that
    // then exits. The socket is closed only after the join.
    ~StandInReceiver()
    {
        _stop = true;
        shutdown(_fd, SHUT_RDWR);
        if (_thread.joinable())
            _thread.join();
        close(_fd);
    }
    quint16 port = 0;
    // The count is atomic because the serving thread increments it while the GUI thread reads it.
    std::atomic<int> uploads { 0 };

private:
    void _serve()
    {
        while (!_stop) {
            // A failed accept is retried until _stop is set.
            const int c = accept(_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string in;
            char buf[65536];
            size_t headEnd = std::string::npos;
            size_t want = 0;
            for (;;) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, size_t(n));
                // Once the header block has been seen, headEnd points just past it and want comes
                // from a case-sensitive "Content-Length: " (16 characters). If that header is
                // missing, want is 0.
                if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
                    headEnd += 4;
                    const size_t at = in.find("Content-Length: ");
                    want = at == std::string::npos ? 0 : size_t(std::atoll(in.c_str() + at + 16));
                }
                // Reading stops when the headers plus the declared body are in. For headers ending
                // at byte 180 with Content-Length 1, that means 181 bytes.
                if (headEnd != std::string::npos && in.size() >= headEnd + want)
                    break;
            }
            // Compares the 19 characters of "POST /api/v1/upload". Uploads get {} and every other
            // request gets an accepted prepare with session "s".
            const bool upload = in.compare(0, 19, "POST /api/v1/upload") == 0;
            uploads += upload;
            const std::string body = upload ? "{}" : "{\"status\":\"accepted\",\"sessionId\":\"s\"}";
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE in the
            // bench.
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    int _fd = -1;
    std::atomic<bool> _stop { false };
    std::thread _thread;
};

void sending(int n, const QString& file)
{
    int changes = 0;
    double shownProgress = 0;
    QString barText;
    TransferProvider provider;
    TransferProviderSource source(&provider);
    TransferScreenModel screen;
    screen.setSource(&source);
    screen.setScreenVisible(true);
    HomeController home;
    home.setTransferProvider(&provider);
    // What the home screen's transfer bar binds to, read as QML would.
    QObject::connect(&provider, &TransferProvider::changed, &home, [&] {
        ++changes;
        shownProgress = provider.batchProgress();
        barText = home.bottomBarText();
    });

    StandInReceiver receiver;
    HttpTransferClient client;
    const NearbyDevice self("snd00001", "Sender", "127.0.0.1", 53318, { .deviceType = "linux" });
    NearbyTransferQueue queue(&client, TimerSource::system(), [self] { return self; });
    queue.onProgress = [&provider](const QString& sessionId, const QString& fileId, qint64 bytes, qint64 total,
                           double speed) { provider.updateTransferProgress(fileId, bytes, total, speed, sessionId); };
    queue.onFileComplete = [&provider](const QString& sessionId, const QString& fileId, const QString& path) {
        provider.markTransferCompleted(fileId, path, sessionId);
    };
    queue.onFileError = [&provider](const QString& sessionId, const QString& fileId, const QString& message) {
        provider.markTransferFailed(fileId, message, sessionId);
    };
    queue.onFileCancelled = [&provider](const QString& sessionId, const QString& fileId) {
        provider.markTransferCancelled(fileId, sessionId);
    };

    const NearbyDevice target("rcv00001", "Receiver", "127.0.0.1", receiver.port);
    const QStringList files(n, file);
    provider.sendFiles(target, files, nullptr);
    spinUntil([&] { return provider.currentBatchIds().size() == n; }, 600000);
    QList<FileTransfer> records;
    // The queue is given the provider's own records, so its reports carry ids the provider knows.
    for (const QString& id : provider.currentBatchIds())
        records << *provider.findTransfer(id);

    Heartbeat beat;
    QElapsedTimer clock;
    beat.start();
    clock.start();
    // Timing starts just before the upload stream, after registration, which has already been
    // waited for above.
    QFuture<bool> run = queue.sendFilesStream(files, target, records);
    spinUntil([&] { return run.isFinished(); }, 3600000);
    // Comparing the upload count, the completed count and the changes shows whether every report
    // reached the provider and the screen.
    row("sending: queue uploads batch", n, beat.stopMs(), double(clock.nsecsElapsed()) / 1e6,
        QStringLiteral("%1 uploads, %2 done, %3 changes, bar %4 (%5)")
            .arg(receiver.uploads.load())
            .arg(provider.completedBatchCount())
            .arg(changes)
            .arg(shownProgress, 0, 'f', 2)
            .arg(barText));
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is used unless the environment names another, so no display is
    // needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << std::max(1, atoi(argv[i]));
    if (sizes.isEmpty())
        sizes = { 10000, 50000, 100000 };
    QTemporaryDir tmp;
    // One one-byte file serves every entry in every batch. The inner scope closes it before any
    // case reads it.
    const QString file = tmp.filePath(QStringLiteral("one.bin"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
            return 1;
    }
    std::printf("transfer state + transfer screen model, one batch per row (heartbeat 1 ms)\n");
    for (const int n : sizes) {
        // For each size, a group runs when any of its cases is selected. Each case builds its own
        // provider and screen, so no state carries between them.
        if (wanted("incoming: prepare") || wanted("incoming: sender cancels session"))
            incoming(n);
        if (wanted("outgoing: sendFiles") || wanted("outgoing: cancel-all + reports")
            || wanted("outgoing: refused prepare"))
            outgoing(n, file);
        if (wanted("sending: queue uploads batch"))
            sending(n, file);
    }
    return 0;
}
