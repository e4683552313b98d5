// The viewer's frame time while zooming a 6000 x 4000 picture, under Xvfb
// (Mesa's software rasteriser): the real app.so, the viewer over a screen
// with its backdrop blur, zoomed from 0.75 to 5 and back by an animation
// lasting FRAMES frames at 60 a second.
// Prints the frame interval and the render thread's time per frame.
//   <build>/bench/media_viewer_bench [FRAMES] [--no-backdrop]
#include "frame_timing.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct Stats {
    double mean, median, p95, max;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return { 0, 0, 0, 0 };
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return { sum / v.size(), v[v.size() / 2], v[std::min(v.size() - 1, size_t(v.size() * 0.95))], v.back() };
}

} // namespace

int main(int argc, char** argv)
{
    if (const int rc = flurbeam::test::reexecUnderXvfb(argc, argv); rc >= 0)
        return rc;
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    // --no-backdrop: the same without the blurred screen behind, for comparison.
    const bool noBackdrop = argc > 2 && QByteArray(argv[2]) == "--no-backdrop";
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    QLibrary module(bin + QStringLiteral("/data/app.so"));
    if (!module.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(module.errorString()));
        return 1;
    }
    const QString picture = QDir::tempPath() + QStringLiteral("/flurbeam_viewer_bench_6000x4000.jpg");
    if (!QFileInfo::exists(picture)) {
        QImage img(6000, 4000, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 6000, 4000);
        g.setColorAt(0, QColor(0xFF2B50EC));
        g.setColorAt(1, QColor(0xFFFFB800));
        p.fillRect(img.rect(), g);
        p.setPen(QPen(Qt::white, 6));
        for (int x = 0; x < 6000; x += 150)
            p.drawLine(x, 0, 6000 - x, 4000);
        p.end();
        img.save(picture, "JPEG", 90);
    }
    const QVariantList items { QVariantMap { { "path", picture }, { "name", "big.jpg" },
                                   { "size", QFileInfo(picture).size() }, { "isDirectory", false },
                                   { "extension", ".jpg" } },
        QVariantMap { { "path", picture }, { "name", "big-2.jpg" }, { "size", QFileInfo(picture).size() },
            { "isDirectory", false }, { "extension", ".jpg" } } };
    QQuickView view;
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setInitialProperties({ { "items", items } });
    const auto renderer = showView(
        view, QUrl::fromLocalFile(QStringLiteral(FLURBEAM_BENCH_SOURCE_DIR "/tests/qml/portal/ViewerScene.qml")));
    if (!renderer)
        return 1;
    QObject* viewer = view.rootObject()->property("viewer").value<QObject*>();
    if (noBackdrop)
        viewer->setProperty("backdrop", QVariant::fromValue<QQuickItem*>(nullptr));
    QElapsedTimer load;
    load.start();
    QMetaObject::invokeMethod(viewer, "open");
    auto* img = viewer->property("picture").value<QQuickItem*>();
    if (!QTest::qWaitFor([&] { return img->property("status").toInt() == 1; }, 60000)) {
        std::fprintf(stderr, "picture did not load\n");
        return 1;
    }
    const double loadMs = load.nsecsElapsed() / 1e6;
    QTest::qWait(500); // first frames: texture upload and mipmaps

    // Render-thread time of each frame: from the start of the sync to the end
    // of its rendering.
    std::atomic<qint64> syncStart { 0 };
    std::vector<double> renderMs;
    std::mutex m;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        &view, &QQuickWindow::beforeSynchronizing, &view, [&] { syncStart = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    QObject::connect(
        &view, &QQuickWindow::afterRendering, &view,
        [&] {
            std::lock_guard l(m);
            renderMs.push_back((clock.nsecsElapsed() - syncStart) / 1e6);
        },
        Qt::DirectConnection);

    // Zoom in and out between 0.75 and 5 with the window's animation driver,
    // and time every frame the window puts on screen.
    std::vector<double> intervals;
    qint64 last = -1;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            intervals.push_back((now - last) / 1e6);
        last = now;
    });
    QPropertyAnimation zoom(img, "zoom");
    zoom.setDuration(frames * 1000 / 60);
    zoom.setKeyValueAt(0, 0.75);
    zoom.setKeyValueAt(0.5, 5.0);
    zoom.setKeyValueAt(1, 1.0);
    zoom.start();
    if (!QTest::qWaitFor([&] { return zoom.state() == QAbstractAnimation::Stopped; }, 120000))
        std::fprintf(stderr, "the zoom did not finish in 120 s\n");
    QTest::qWait(100);
    const Stats s = stats(intervals);
    std::vector<double> r;
    {
        std::lock_guard l(m);
        r = renderMs;
    }
    const Stats rs = stats(r);
    std::printf("renderer: %s, graphics API %d, window %dx%d\n", qPrintable(*renderer),
        int(view.rendererInterface()->graphicsApi()), view.width(), view.height());
    std::printf("6000x4000 picture shown %.0f ms after open\n", loadMs);
    std::printf("frame interval over %zu frames: mean %.2f ms, median %.2f, p95 %.2f, max %.2f\n", intervals.size(),
        s.mean, s.median, s.p95, s.max);
    std::printf("render thread per frame (sync to end of rendering): mean %.2f ms, median %.2f, p95 %.2f, max %.2f\n",
        rs.mean, rs.median, rs.p95, rs.max);
    return 0;
}
