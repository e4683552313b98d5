// The end of the program stops a walk of the receive folder under way: the
// worker answers without listing the folder through, and every later listing
// answers at once. A process of its own, since the end is for good.
#include "services/http/file_handler.h"
#include "services/http/local_storage_service.h"

#include "support/log_capture.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace flurbeam;

class TestLocalStorageShutdown : public QObject {
    Q_OBJECT
private slots:
    void listingUnderWayStopsWhenTheProgramEnds()
    {
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Flurbeam"));
        QVERIFY(QDir().mkpath(folder));
        constexpr int kFiles = 300000;
        const QByteArray base = QFile::encodeName(folder) + "/f";
        for (int i = 0; i < kFiles; ++i) {
            const int fd = ::open((base + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        FileHandler::setDownloadsDirectoryOverride(folder);
        const auto restore = qScopeGuard([] { FileHandler::setDownloadsDirectoryOverride(QString()); });

        QFuture<QList<LocalItem>> listing;
        bool finished = false;
        QStringList logLines;
        {
            test::LogCapture log;
            listing = LocalStorageService::getItems();
            LocalStorageService::shutdown();
            finished = QTest::qWaitFor([&] { return listing.isFinished(); }, 60000);
            logLines = log.lines();
        }
        QVERIFY(finished);
        QCOMPARE(listing.result().size(), 0);
        QVERIFY2(logLines.indexOf(QRegularExpression(
                     QStringLiteral("^\\[LocalStorageService\\] Listing \\d+ stopped: the program is ending$")))
                >= 0,
            qPrintable(logLines.join(u'\n')));
        QCOMPARE(LocalStorageService::listFolder(folder).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLocalStorageShutdown)
#include "test_local_storage_shutdown.moc"
