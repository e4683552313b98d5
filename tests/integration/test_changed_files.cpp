// A sender (flurbeam-peer send) and a receiver (flurbeam-peer http-receive)
// in two network namespaces joined by a veth pair, a batch of four files.
// The second file changes on the sender, by a real program, while the batch
// is paused: before its upload (the pause is in the first file) or during it
// (the pause is in its own upload). That file alone fails, with what
// happened to it; the receiver drops it and stores nothing of it; the other
// three arrive whole. The sender runs without root's power over file modes,
// so that a file made unreadable is unreadable to it. The test re-runs
// itself through scripts/netns.sh; without root it is skipped.
#include "support/files.h"
#include "support/netns.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace flurbeam::test;

namespace {

const QString kA = qEnvironmentVariable("FLURBEAM_NETNS_A");
const QString kB = qEnvironmentVariable("FLURBEAM_NETNS_B");
const QString kIpA = qEnvironmentVariable("FLURBEAM_NETNS_IP_A");
constexpr qint64 kSmall = 4096;
constexpr qint64 kBefore = qint64(1) << 20;
// Long enough for the upload to outlast the sender's first progress reports
// (100 ms apart), where the pause is taken, even on a fast link; sparse.
constexpr qint64 kDuring = qint64(512) << 20;
constexpr int kDoneWithinMs = 120000;

QString randomFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return f.write(bytes) == size ? path : QString();
}

} // namespace

class TestChangedFiles : public QObject {
    Q_OBJECT

    QTemporaryDir _root;
    int _port = 53350;

private slots:
    void initTestCase() { QVERIFY(_root.isValid()); }

    void aChangedFileFailsAloneAndTheBatchGoesOn_data()
    {
        QTest::addColumn<bool>("during");
        // The program that changes the file, its path last.
        QTest::addColumn<QStringList>("change");
        // The second file's end on the sender; empty: it arrives after all.
        QTest::addColumn<QString>("reason");
        const QStringList deleted { "rm", "-f" };
        const QStringList truncated { "truncate", "-s", "65536" };
        const QStringList grown { "sh", "-c", "head -c 65536 /dev/urandom >>\"$1\"", "sh" };
        const QStringList overwritten { "dd", "if=/dev/urandom", "bs=65536", "count=1", "conv=notrunc", "status=none",
            "of=" };
        const QStringList unreadable { "chmod", "000" };
        for (const bool during : { false, true }) {
            const char* when = during ? "during its upload" : "before its upload";
            const QString changed = during ? "File changed while it was being sent" : "File changed before it was sent";
            QTest::addRow("deleted %s", when) << during << deleted
                                              << (during ? "File moved or deleted while it was being sent"
                                                         : "File moved or deleted before it was sent");
            QTest::addRow("truncated %s", when) << during << truncated << changed;
            QTest::addRow("grown %s", when) << during << grown << changed;
            QTest::addRow("overwritten in place %s", when) << during << overwritten << changed;
        }
        QTest::addRow("unreadable before its upload")
            << false << unreadable << "Cannot read the file: Permission denied";
        // The open file still reads: it goes on and arrives as it was.
        QTest::addRow("unreadable during its upload") << true << unreadable << QString();
    }

    void aChangedFileFailsAloneAndTheBatchGoesOn()
    {
        QFETCH(bool, during);
        QFETCH(QStringList, change);
        QFETCH(QString, reason);
        const int port = _port++;
        const QString dir = _root.filePath(QStringLiteral("row%1").arg(port));
        const QString received = dir + "/received";
        QVERIFY(QDir().mkpath(received));
        QStringList files;
        for (int i = 0; i < 4; ++i) {
            const QString path = dir + QStringLiteral("/file%1.bin").arg(i);
            if (i != 1)
                files << randomFile(path, kSmall);
            else if (during)
                files << makeSparseFile(QDir(dir), QFileInfo(path).fileName(), kDuring);
            else
                files << randomFile(path, kBefore);
            QVERIFY(!files.last().isEmpty());
        }
        // A file that fails is not read back: of a large one that takes a while.
        QList<QByteArray> sums;
        for (int i = 0; i < 4; ++i)
            sums << (i == 1 && !reason.isEmpty() ? QByteArray() : sha256Of(files[i]));

        NamespacePeer receiver(kA, { "http-receive", "--dir", received, "--port", QString::number(port) });
        QVERIFY(receiver.waitFor("listening"));
        // Paused at the first file's start, or inside the second one's body.
        NamespacePeer sender(kB,
            QStringList { "send", "--to", kIpA + ":" + QString::number(port), "--name", "changer", "--pause-at",
                during ? "1048576" : "0", "--pause-until-signal" }
                + files,
            { "setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", "--" });
        const auto paused = sender.waitFor("paused", 60000);
        QVERIFY(paused);
        const auto request = receiver.waitFor("request");
        QVERIFY(request);
        QStringList ids;
        for (const QJsonValue& f : request->value("files").toArray())
            ids << f.toObject().value("id").toString();
        QCOMPARE(ids.size(), 4);
        QCOMPARE(paused->value("fileId").toString(), ids[during ? 1 : 0]);

        QStringList command = change;
        if (command.last().endsWith('='))
            command.last() += files[1];
        else
            command << files[1];
        QCOMPARE(QProcess::execute(command.takeFirst(), command), 0);
        QVERIFY(sender.signal(SIGUSR1));
        const auto done = sender.waitFor("done", kDoneWithinMs);
        QVERIFY(done);

        // The sender: the second file ends with its reason, the rest is sent.
        for (int i = 0; i < 4; ++i) {
            const auto result
                = sender.waitFor("result", 0, [&](const QJsonObject& l) { return l.value("fileId") == ids[i]; });
            QVERIFY2(result, qPrintable(ids[i]));
            const bool fails = i == 1 && !reason.isEmpty();
            QVERIFY2(result->value("ok").toBool() == !fails, qPrintable(result->value("error").toString()));
            if (fails) {
                QCOMPARE(result->value("error").toString(), reason);
                QVERIFY(!result->value("cancelled").toBool());
            }
        }
        QCOMPARE(done->value("failures").toInt(), reason.isEmpty() ? 0 : 1);

        // The receiver: the others whole; of the second file nothing, not even
        // a partial file, and no broken upload, only the sender's cancel.
        for (int i = 0; i < 4; ++i) {
            if (i == 1 && !reason.isEmpty()) {
                QVERIFY(receiver.waitFor(
                    "cancelled", 30000, [&](const QJsonObject& l) { return l.value("fileId") == ids[1]; }));
                continue;
            }
            const auto stored = receiver.waitFor(
                "received", 30000, [&](const QJsonObject& l) { return l.value("fileId") == ids[i]; });
            QVERIFY2(stored, qPrintable(ids[i]));
            QCOMPARE(sha256Of(stored->value("path").toString()), sums[i]);
        }
        QVERIFY(receiver.all("error").isEmpty());
        QCOMPARE(receiver.all("received").size(), reason.isEmpty() ? 4 : 3);
        QCOMPARE(entriesOf(received + "/.flurbeam-staging"), QStringList());
        QFile::setPermissions(files[1], QFile::ReadOwner | QFile::WriteOwner);
        QDir(dir).removeRecursively();
    }
};

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    QCoreApplication app(argc, argv);
    TestChangedFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_changed_files.moc"
