// The one-program lock and the hand-over socket in this process: the lock per
// settings folder (however the folder is written), a lock file left behind,
// the frame both ways, and what the running side does with a peer that
// writes too much, too little or something else.
#include "host/runner/single_instance.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <memory>

using flurbeam::decodeHandOver;
using flurbeam::encodeHandOver;
using flurbeam::HandOver;
using flurbeam::SingleInstance;

// QTest calls init before each test function and cleanup after it. Each test therefore gets a
// fresh temporary home, with XDG_RUNTIME_DIR pointing at its run/ folder, where the lock and
// socket files go.
class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneLockPerSettingsFolder();
    void aLockFileLeftBehindBlocksNothing();
    void frameRoundTrip();
    void badPayloadsAreRefused_data();
    void badPayloadsAreRefused();
    void secondStartIsServed();
    void badPeersAreDropped_data();
    void badPeersAreDropped();
    void tooManyAtOnceAreTurnedAway();

private:
    // Valid only after init, since it builds on the current _home.
    QString folder(const QString& name) const { return _home->filePath(name); }
    // Replaced in each init, which destroys the previous folder with everything left in it.
    std::unique_ptr<QTemporaryDir> _home;
    // Restored in cleanup, even after a failed test.
    QByteArray _savedRuntime;
};

void TestSingleInstance::init()
{
    _home = std::make_unique<QTemporaryDir>();
    QVERIFY(_home->isValid());
    _savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QDir().mkpath(folder("run"));
    // Owner-only access (0700), which the XDG base directory rules ask of a runtime folder.
    QFile::setPermissions(folder("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", folder("run").toUtf8());
}

void TestSingleInstance::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", _savedRuntime);
}

void TestSingleInstance::oneLockPerSettingsFolder()
{
    QVERIFY(QDir().mkpath(folder("config/Flurbeam")));
    // The link points at config, so link/Flurbeam names the same folder through the symlink.
    QVERIFY(QFile::link(folder("config"), folder("link")));
    SingleInstance first(folder("config/Flurbeam"));
    QCOMPARE(first.claim(), SingleInstance::Claim::first);
    QVERIFY(first.lockPath().startsWith(folder("run") + "/flurbeam-"));
    // The same folder, however it is written.
    for (const QString& same :
        { folder("config/Flurbeam/"), folder("link/Flurbeam"), folder("config/x/../Flurbeam") }) {
        SingleInstance again(same);
        QCOMPARE(again.lockPath(), first.lockPath());
        QCOMPARE(again.claim(), SingleInstance::Claim::running);
    }
    // Another folder (another user, another home), also one not made yet.
    SingleInstance other(folder("other/Flurbeam"));
    QVERIFY(other.lockPath() != first.lockPath());
    QCOMPARE(other.claim(), SingleInstance::Claim::first);
    // A folder's key is the same before and after it is made.
    const QString before = SingleInstance::keyPath(folder("later/Flurbeam"));
    QVERIFY(QDir().mkpath(folder("later/Flurbeam")));
    QCOMPARE(SingleInstance::keyPath(folder("later/Flurbeam")), before);
}

void TestSingleInstance::aLockFileLeftBehindBlocksNothing()
{
    const QString settings = folder("config/Flurbeam");
    const QString lock = SingleInstance::keyPath(settings) + ".lock";
    const QString socket = SingleInstance::keyPath(settings) + ".sock";
    {
        // What a crashed program leaves: its lock file (with its pid) and its socket file.
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
        // A plain file where the socket would be. listen() must still succeed over it.
        QFile s(socket);
        QVERIFY(s.open(QIODevice::WriteOnly));
    }
    SingleInstance next(settings);
    // Empty arguments, the root as working folder, and at most 5 s to wait.
    QCOMPARE(next.claimOrHandOver({}, QDir::rootPath(), 5000), SingleInstance::Start::first);
    QVERIFY(next.listen());
    // It is the one a later start finds.
    QLocalSocket probe;
    // A later start reaching this socket shows the leftover file was replaced by a working server.
    probe.connectToServer(socket);
    QVERIFY(probe.waitForConnected(5000));
}

void TestSingleInstance::frameRoundTrip()
{
    const HandOver sent { QStringLiteral("/home/ünï/work"),
        { QStringLiteral("a.jpg"), QString(), QStringLiteral("--autostart"), QStringLiteral("b c/d.pdf"),
            QStringLiteral("\uFEFFbom.txt") } };
    const QByteArray frame = encodeHandOver(sent);
    QVERIFY(frame.startsWith("FLB1"));
    const auto length = flurbeam::handOverPayloadLength(frame);
    QVERIFY(length);
    // The frame is a header (the "FLB1" magic and a big-endian length) followed by the payload.
    // The announced length must equal the bytes after the header.
    QCOMPARE(*length, frame.size() - flurbeam::kHandOverHeaderBytes);
    const auto got = decodeHandOver(QByteArrayView(frame).sliced(flurbeam::kHandOverHeaderBytes));
    QVERIFY(got);
    QCOMPARE(got->workingFolder, sent.workingFolder);
    QCOMPARE(got->arguments, sent.arguments);
    // More than the bound is not sent at all.
    QVERIFY(encodeHandOver({ "/", QStringList(flurbeam::kMaxHandOverArguments + 1, "x") }).isEmpty());
    QVERIFY(encodeHandOver({ "/", { QString(flurbeam::kMaxHandOverPayload, u'x') } }).isEmpty());
}

void TestSingleInstance::badPayloadsAreRefused_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    // 11 bytes: "/work", NUL, "a.jpg", with no NUL after the last part.
    QTest::newRow("not NUL-ended") << QByteArray("/work\0a.jpg", 11);
    QTest::newRow("relative working folder") << QByteArray("work\0a.jpg\0", 11);
    // The bytes 0xff 0xfe are never valid UTF-8.
    QTest::newRow("not UTF-8") << QByteArray("/work\0\xff\xfe\0", 9);
    // The working folder "/" followed by kMaxHandOverArguments + 1 arguments "x".
    QByteArray many("/\0", 2);
    for (int i = 0; i <= flurbeam::kMaxHandOverArguments; ++i)
        many += QByteArray("x\0", 2);
    QTest::newRow("too many arguments") << many;
}

void TestSingleInstance::badPayloadsAreRefused()
{
    QFETCH(QByteArray, payload);
    QVERIFY(!decodeHandOver(payload));
}

void TestSingleInstance::secondStartIsServed()
{
    SingleInstance running(folder("config/Flurbeam"));
    QCOMPARE(running.claim(), SingleInstance::Claim::first);
    QVERIFY(running.listen());
    QList<HandOver> taken;
    // Returning true is what lets the later start report handedOver.
    running.onHandOver = [&](const HandOver& h) {
        taken.append(h);
        return true;
    };
    // The later start blocks while it waits for the answer: it runs on a thread.
    SingleInstance::Start result = SingleInstance::Start::failed;
    // claimOrHandOver blocks while waiting for the answer. The running side needs this thread's
    // event loop, which QTRY_VERIFY_WITH_TIMEOUT keeps turning.
    std::unique_ptr<QThread> later(QThread::create([&] {
        SingleInstance second(folder("config/Flurbeam"));
        result = second.claimOrHandOver({ QStringLiteral("x.txt") }, QStringLiteral("/work"), 30000);
    }));
    later->start();
    QTRY_VERIFY_WITH_TIMEOUT(later->isFinished(), 30000);
    QCOMPARE(result, SingleInstance::Start::handedOver);
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken.first().workingFolder, QStringLiteral("/work"));
    QCOMPARE(taken.first().arguments, QStringList { QStringLiteral("x.txt") });

    // A running program that is ending (its window gone) says no.
    running.onHandOver = [](const HandOver&) { return false; };
    std::unique_ptr<QThread> whileEnding(QThread::create([&] {
        SingleInstance second(folder("config/Flurbeam"));
        result = second.claimOrHandOver({}, QStringLiteral("/work"), 1500);
    }));
    whileEnding->start();
    QTRY_VERIFY_WITH_TIMEOUT(whileEnding->isFinished(), 30000);
    QCOMPARE(result, SingleInstance::Start::failed);
}

void TestSingleInstance::badPeersAreDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("log");
    QByteArray huge("FLB1\0\0\0\0", 8);
    // Worked example: the magic, then bytes 4 to 7 hold kMaxHandOverPayload + 1 in big-endian
    // order, so the frame is refused from its header alone.
    qToBigEndian(quint32(flurbeam::kMaxHandOverPayload + 1), huge.data() + 4);
    QTest::newRow("announces more than the bound") << huge << "sent something else than a command line";
    QTest::newRow("not ours") << QByteArray("GET / HTTP/1.1\r\n\r\n") << "sent something else than a command line";
    // A header announcing 6 bytes, then "a", "b" and "c", each NUL-ended. The working folder "a"
    // is relative.
    QByteArray relative("FLB1\0\0\0\x06"
                        "a\0b\0c\0",
        14);
    QTest::newRow("a frame that is not a command line") << relative << "sent a command line that is not one";
    // The header announces 0x10 = 16 bytes but only 3 ("/wo") follow, so the server has to give up
    // after its read time-out.
    QTest::newRow("half a frame, then nothing")
        << QByteArray("FLB1\0\0\0\x10/wo", 11) << "sent no whole command line in time";
    QTest::newRow("nothing at all") << QByteArray() << "sent no whole command line in time";
}

void TestSingleInstance::badPeersAreDropped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, log);
    SingleInstance running(folder("config/Flurbeam"));
    QCOMPARE(running.claim(), SingleInstance::Claim::first);
    QVERIFY(running.listen());
    int taken = 0;
    // Always returns true. It counts the calls that get through, of which there must be none for a
    // bad peer.
    running.onHandOver = [&](const HandOver&) { return ++taken > 0; };
    QLocalSocket peer;
    peer.connectToServer(running.socketPath());
    QVERIFY(peer.waitForConnected(5000));
    // The spy and the log capture start before anything is written, so neither the drop nor its
    // log line is missed.
    QSignalSpy gone(&peer, &QLocalSocket::disconnected);
    flurbeam::test::LogCapture capture;
    peer.write(bytes);
    peer.flush();
    // Allows the server's full read time-out plus a margin, for the rows that send too little.
    QVERIFY(gone.wait(SingleInstance::kReadTimeoutMs + 10000));
    QCOMPARE(taken, 0);
    QVERIFY(peer.readAll().isEmpty()); // no "OK"
    QVERIFY2(capture.lines().join(u'\n').contains("[SingleInstance] A later start " + log),
        qPrintable(capture.lines().join(u'\n')));
    // It still serves the next one.
    QLocalSocket good;
    good.connectToServer(running.socketPath());
    QVERIFY(good.waitForConnected(5000));
    good.write(encodeHandOver({ "/", { "f" } }));
    QTRY_COMPARE(taken, 1);
    QByteArray answer;
    // The "OK" answer may arrive in pieces, so the reads are added up until it is whole.
    QTRY_VERIFY((answer += good.readAll()) == "OK");
}

void TestSingleInstance::tooManyAtOnceAreTurnedAway()
{
    SingleInstance running(folder("config/Flurbeam"));
    QCOMPARE(running.claim(), SingleInstance::Claim::first);
    QVERIFY(running.listen());
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Fills every connection slot with peers that never send anything.
    for (int i = 0; i < SingleInstance::kMaxConnections; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(running.socketPath());
        QVERIFY(idle.back()->waitForConnected(5000));
    }
    std::vector<std::unique_ptr<QSignalSpy>> idleGone;
    for (const auto& s : idle)
        idleGone.push_back(std::make_unique<QSignalSpy>(s.get(), &QLocalSocket::disconnected));
    QLocalSocket extra;
    QSignalSpy extraGone(&extra, &QLocalSocket::disconnected);
    extra.connectToServer(running.socketPath());
    QVERIFY(extra.waitForConnected(5000));
    // Turned away at once, while the idle ones still wait for their time-out.
    QVERIFY(extraGone.wait(30000));
    for (const auto& spy : idleGone)
        QCOMPARE(spy->count(), 0);
}

// A GUI-less main with an event loop, which the local server and the signal spies need.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
