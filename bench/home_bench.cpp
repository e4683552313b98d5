// The home screen's frame time under Xvfb (Mesa's software rasteriser): send
// discovery on with the radar sweeping, first without devices, then with 20
// device cards and the dock, without and with a two-file selection (the file
// card), then with the 20 devices handed over anew every 30 frames as a
// discovery refresh does.
// A stand-in device provider: nothing is discovered, no socket is opened.
// For each case it prints the time between frames drawn back to back, the
// time a frame takes from the end of the animations to its swap, and the CPU
// time a frame costs over all threads.
//   <build>/bench/home_bench [FRAMES]   (default 600 a case)
#include "app/screens/screens_test_support.h"
#include "frame_timing.h"
#include "screens/shared/screen_services.h"
#include "support/settled_frame.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>

Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_PortalPlugin)

using namespace flurbeam;
using namespace flurbeam::test;

namespace {
// Time of each frame from the end of the GUI thread's animation step to the
// swap (polish, sync, render, swap), whichever thread renders.
class FrameWork {
public:
    explicit FrameWork(QQuickWindow* window)
    {
        // The render thread may still draw after this object is gone: the
        // handlers share what they write.
        _times->clock.start();
        QObject::connect(
            window, &QQuickWindow::afterAnimating, window,
            [times = _times] { times->start = times->clock.nsecsElapsed(); }, Qt::DirectConnection);
        // While animations run, the next frame's step can start before this
        // one is on screen: the render thread's own part, from the start of
        // its sync to the swap, is timed apart.
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [times = _times] { times->syncStart = times->clock.nsecsElapsed(); }, Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [times = _times] {
                const qint64 now = times->clock.nsecsElapsed();
                const qint64 start = times->start.exchange(-1);
                const qint64 syncStart = times->syncStart.exchange(-1);
                std::lock_guard lock(times->mutex);
                if (start >= 0)
                    times->ms.push_back((now - start) / 1e6);
                if (syncStart >= 0)
                    times->renderMs.push_back((now - syncStart) / 1e6);
            },
            Qt::DirectConnection);
    }
    std::vector<double> take()
    {
        std::lock_guard lock(_times->mutex);
        _times->renderMs.clear();
        return std::exchange(_times->ms, {});
    }
    // The render thread's part of each frame since the last take.
    std::vector<double> takeRender()
    {
        std::lock_guard lock(_times->mutex);
        return std::exchange(_times->renderMs, {});
    }

private:
    struct Times {
        QElapsedTimer clock;
        std::atomic<qint64> start { -1 };
        std::atomic<qint64> syncStart { -1 };
        std::mutex mutex;
        std::vector<double> ms;
        std::vector<double> renderMs;
    };
    std::shared_ptr<Times> _times = std::make_shared<Times>();
};

// CPU time of the whole process so far: less bent by a loaded machine than
// the time between frames.
double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int rc = reexecUnderXvfb(argc, argv); rc >= 0)
        return rc;
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(60, atoi(argv[1])) : 600;
    loadScreenFonts();
    ScreenServices::setEnabled(false);

    // A photo (its card shows a thumbnail) and a document.
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("holiday.jpg"));
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(QColor(40, 110, 170));
    picture.save(photo, "JPEG", 85);
    QFile notes(dir.filePath(QStringLiteral("notes.pdf")));
    notes.open(QIODevice::WriteOnly);
    notes.write(QByteArray(2048, 'x'));
    notes.close();
    const QStringList files { photo, notes.fileName() };

    struct Case {
        const char* label;
        int devices;
        bool selection;
        bool refresh;
    };
    for (const Case& c : { Case { "radar, no devices", 0, false, false },
             Case { "radar, 20 devices + dock, nothing selected", 20, false, false },
             Case { "radar, 20 devices + dock + 2 files", 20, true, false },
             Case { "radar, 20 devices + 2 files, list renewed /30", 20, true, true } }) {
        QQuickView view;
        view.setInitialProperties({ { "deviceCount", c.devices }, { "files", c.selection ? files : QStringList() } });
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(900, 900);
        const auto renderer
            = showView(view, QUrl::fromLocalFile(QStringLiteral(FLURBEAM_BENCH_SOURCE_DIR "/bench/HomeBenchHost.qml")));
        if (!renderer)
            return 1;
        // Shown: the busy state has faded in and, with devices, the cards and the dock are there.
        QQuickItem* busy = findItem(&view, "busyState");
        const bool ready = QTest::qWaitFor(
            [&] {
                QQuickItem* dock = findItem(&view, "edgeDock");
                return busy && busy->opacity() > 0.99
                    && (!c.devices || (findItem(&view, "deviceCard_d1") && dock && dock->isVisible()));
            },
            30000);
        if (!ready) {
            std::fprintf(stderr, "%s: the busy state did not show\n", c.label);
            return 1;
        }
        QObject* host = view.rootObject();
        if (c.devices) {
            QQuickItem* list = findItem(&view, "deviceList");
            std::printf("%s: %d devices listed, dock shown\n", c.label, list->property("count").toInt());
        }
        // Warm-up: thumbnails decoded, glyphs and textures uploaded.
        if (!waitForSettledFrame(&view)) {
            std::fprintf(stderr, "%s: the pictures did not load\n", c.label);
            return 1;
        }
        runFrames(&view, 60, [](int) {});

        FrameWork work(&view);
        const auto drawn = runFrames(&view, frames / 2);
        const auto drawnRender = work.takeRender();
        const auto drawnWork = work.take();
        const double cpuBefore = processCpuMs();
        const auto forced = runFrames(&view, frames, [&](int i) {
            if (c.refresh && i % 30 == 0)
                host->setProperty("generation", i / 30);
        });
        const double cpuPerFrame = (processCpuMs() - cpuBefore) / frames;
        const auto forcedWork = work.take();
        std::printf("%s (renderer: %s, window %dx%d)\n", c.label, qPrintable(*renderer), view.width(), view.height());
        printFrames("  interval, the radar drives the frames", statsOf(drawn));
        printFrames("  work a frame, the radar drives the frames", statsOf(drawnWork));
        printFrames("  sync to swap, the radar drives the frames", statsOf(drawnRender));
        printFrames("  interval, frames back to back", statsOf(forced));
        printFrames("  work a frame, frames back to back", statsOf(forcedWork));
        std::printf("  CPU a frame, every thread (llvmpipe's too), back to back: %.2f ms\n", cpuPerFrame);
        std::fflush(stdout);
        if (c.selection && !c.refresh) {
            // What each part of the screen costs a frame: drawn without it.
            for (const char* part :
                { "paper", "homeHeader", "radar", "fileToken", "deviceList", "searchCard", "edgeDock" }) {
                QQuickItem* item = findItem(&view, part);
                if (!item)
                    continue;
                item->setVisible(false);
                runFrames(&view, 30, [](int) {});
                const double before = processCpuMs();
                runFrames(&view, frames / 2, [](int) {});
                const double without = (processCpuMs() - before) / (frames / 2);
                item->setVisible(true);
                std::printf("  without %-12s CPU a frame %.2f ms (the part costs %.2f ms)\n", part, without,
                    cpuPerFrame - without);
            }
            std::fflush(stdout);
        }
    }

    // The ready state, where nothing moves: how many frames it draws anyway.
    QQuickView ready;
    ready.setInitialProperties({ { "discovering", false } });
    ready.setResizeMode(QQuickView::SizeRootObjectToView);
    ready.resize(900, 900);
    if (!showView(ready, QUrl::fromLocalFile(QStringLiteral(FLURBEAM_BENCH_SOURCE_DIR "/bench/HomeBenchHost.qml"))))
        return 1;
    QQuickItem* readyState = findItem(&ready, "readyState");
    if (!QTest::qWaitFor([&] { return readyState && readyState->opacity() > 0.99; }, 30000)
        || !waitForSettledFrame(&ready)) {
        std::fprintf(stderr, "the ready state did not show\n");
        return 1;
    }
    QTest::qWait(1000); // the fade and first loads are over
    int drawn = 0;
    QObject::connect(&ready, &QQuickWindow::frameSwapped, &ready, [&] { ++drawn; });
    const double cpuBefore = processCpuMs();
    QTest::qWait(3000);
    std::printf("ready state, idle: %d frames drawn in 3 s, CPU %.0f ms (nothing on it moves)\n", drawn,
        processCpuMs() - cpuBefore);
    return 0;
}
