// Screen timings under Xvfb: the received-files screen over a folder of
// 10,000 files (time until the list shows, frame time while it scrolls) and
// the transfer screen's frame time while a 1,000-file batch makes progress.
//   <build>/bench/screens_bench [ROUNDS]   (default 3)
#include "app/screens/screens_test_support.h"
#include "frame_timing.h"
#include "screens/shared/screen_services.h"
#include "screens/transfer/transfer_batch_source.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)

using namespace flurbeam;
using namespace flurbeam::test;

int main(int argc, char** argv)
{
    // Any code of zero or more ends this process with that code; otherwise the bench carries on
    // here under the display.
    if (const int rc = reexecUnderXvfb(argc, argv); rc >= 0)
        return rc;
    QApplication app(argc, argv);
    // A non-numeric or zero argument gives atoi 0, which std::max raises to 1 round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    loadScreenFonts();
    ScreenServices::setEnabled(false);
    qputenv("FLURBEAM_SOURCE_DIR", FLURBEAM_BENCH_SOURCE_DIR);

    // A receive folder of 10,000 files.
    QTemporaryDir folder;
    const int kFiles = 10000;
    static const char* const exts[] = { ".pdf", ".txt", ".zip", ".mp3", ".docx", ".bin" };
    for (int i = 0; i < kFiles; ++i) {
        // Zero-padded to five digits with the extension cycling every six files, so file 7 is
        // received_00007.txt and file 12 is received_00012.pdf.
        QFile f(folder.filePath(QStringLiteral("received_%1%2").arg(i, 5, 10, QLatin1Char('0')).arg(exts[i % 6])));
        f.open(QIODevice::WriteOnly);
        // Sizes run from 64 to 575 bytes and repeat every 512 files.
        f.write(QByteArray(64 + i % 512, 'x'));
    }
    std::printf("received files: %d files in %s\n", kFiles, qPrintable(folder.path()));

    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        // Each round builds a fresh view, so the time below includes creating the screen and
        // listing the folder. A failed host ends the bench with 1.
        auto view = hostView({ { "page", "received" }, { "folder", folder.path() } }, QSize(760, 900));
        if (!view)
            return 1;
        QObject* files = findItem(view.get(), "receivedFilesScreen")->property("files").value<QObject*>();
        // Shown: the listing is in and a frame with the cards has been drawn.
        auto firstCard = [&] {
            QVariantMap first;
            // The first entry of the files model gives the card's object name. Before the listing
            // arrives the name is empty and no card matches, so the wait below keeps polling.
            QMetaObject::invokeMethod(files, "itemAt", Q_RETURN_ARG(QVariantMap, first), Q_ARG(int, 0));
            return findItem(view.get(), QStringLiteral("fileCard_") + first.value("name").toString());
        };
        // This loop polls in 5 ms slices with no time limit, until loading is over and the first
        // card exists.
        while (files->property("loading").toBool() || !firstCard())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The card exists, but the clock stops only after one more frame has been swapped. The
        // wait for that frame is capped at 2 s.
        QSignalSpy frame(view.get(), &QQuickWindow::frameSwapped);
        view->update();
        frame.wait(2000);
        std::printf("round %d: list shown after %.0f ms (%d files counted)\n", round + 1, clock.nsecsElapsed() / 1e6,
            files->property("count").toInt());

        QQuickItem* list = findItem(view.get(), "fileList");
        // This is the scrollable range. std::max keeps the divisor at 1 or more when the list fits
        // the view, so fmod never divides by zero. With maxY 5000, frame 200 asks for 7400 mod
        // 5000 = 2400.
        const qreal maxY = list->property("contentHeight").toReal() - list->height();
        const auto intervals = runFrames(view.get(), 600,
            [&](int i) { list->setProperty("contentY", std::fmod(i * 37.0, std::max<qreal>(1, maxY))); });
        printFrames("received files, scrolling 37 px a frame", statsOf(intervals));
    }

    // A 1,000-file outgoing batch: one file advances every frame.
    MemoryBatchSource source;
    const int kBatch = 1000;
    QList<FileTransfer> batch;
    for (int i = 0; i < kBatch; ++i) {
        FileTransferOptions o;
        o.filePath = QStringLiteral("/data/file_%1.jpg").arg(i);
        batch << FileTransfer(QStringLiteral("b_%1").arg(i), QStringLiteral("file_%1.jpg").arg(i), 1 << 20,
            i == 0 ? TransferStatus::inProgress : TransferStatus::pending, false, o);
    }
    // Each round below calls setBatch again, so every round starts from the same state: file 0 in
    // progress and the rest pending.
    source.setBatch(batch, false, QStringLiteral("Desk"));
    for (const QSize size : { QSize(1040, 700), QSize(560, 900) }) {
        for (int round = 0; round < rounds; ++round) {
            source.setBatch(batch, false, QStringLiteral("Desk"));
            auto view
                = hostView({ { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&source) } }, size);
            if (!view)
                return 1;
            // This copy is the one the frames mutate. batch stays untouched for the next round.
            QList<FileTransfer> files = batch;
            const auto intervals = runFrames(view.get(), 600, [&](int i) {
                // The file on the wire advances; every 20 frames the next one starts.
                const int current = std::min(kBatch - 1, i / 20);
                // The previous file is marked completed only once, on the first frame after the
                // switch.
                if (current > 0 && files[current - 1].status() != TransferStatus::completed)
                    files[current - 1] = files[current - 1].copyWith(
                        { .transferredBytes = 1 << 20, .status = TransferStatus::completed, .speed = 0.0 });
                // Bytes grow by a twentieth of 1 MiB per frame: frame 0 gives 52428, and frame 19
                // gives the full 1048576.
                files[current] = files[current].copyWith({ .transferredBytes = ((i % 20) + 1) * (1 << 20) / 20,
                    .status = TransferStatus::inProgress,
                    .speed = 8.0 * 1048576 });
                source.setBatch(files, false, QStringLiteral("Desk"));
            });
            char label[80];
            std::snprintf(label, sizeof label, "transfer %d files, %s, progress every frame", kBatch,
                size.width() >= 740 ? "two panes" : "one column");
            printFrames(label, statsOf(intervals));
        }
    }
    return 0;
}
