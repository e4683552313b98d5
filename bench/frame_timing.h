#pragma once

// Frame timings of a Qt Quick window for the screen benchmarks: frames drawn
// back to back, the time between them, the figures printed on one line, and
// the name of the OpenGL renderer that drew them.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct FrameStats {
    double median = 0, p95 = 0, max = 0;
    int frames = 0;
};

inline FrameStats statsOf(std::vector<double> ms)
{
    FrameStats s;
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    s.frames = int(ms.size());
    s.median = ms[ms.size() / 2];
    s.p95 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))];
    s.max = ms.back();
    return s;
}

// Times `frames` frames and gives the time between consecutive ones. With a
// step, each frame is asked for as soon as the last is on screen (step runs
// before each); without one, the window draws only what its own animations
// ask for.
inline std::vector<double> runFrames(QQuickWindow* window, int frames, const std::function<void(int)>& step = {})
{
    std::vector<double> intervals;
    QElapsedTimer clock;
    int done = 0;
    qint64 last = -1;
    QEventLoop loop;
    auto conn = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            intervals.push_back((now - last) / 1e6);
        last = now;
        if (++done >= frames) {
            loop.quit();
            return;
        }
        if (step) {
            step(done);
            window->update();
        }
    });
    clock.start();
    if (step) {
        step(0);
        window->update();
    }
    loop.exec();
    QObject::disconnect(conn);
    return intervals;
}

inline void printFrames(const char* what, const FrameStats& s)
{
    std::printf(
        "%-44s frames %4d  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", what, s.frames, s.median, s.p95, s.max);
    std::fflush(stdout);
}

// The OpenGL renderer's name ("llvmpipe (...)" under Xvfb), filled in when the
// window draws its first frame; stays empty for another graphics API.
inline std::shared_ptr<QString> rendererNameOf(QQuickWindow* window)
{
    auto name = std::make_shared<QString>();
    auto once = std::make_shared<std::once_flag>();
    QObject::connect(
        window, &QQuickWindow::beforeRendering, window,
        [name, once] {
            std::call_once(*once, [&] {
                if (QOpenGLContext* gl = QOpenGLContext::currentContext())
                    *name
                        = QString::fromLatin1(reinterpret_cast<const char*>(gl->functions()->glGetString(GL_RENDERER)));
            });
        },
        Qt::DirectConnection);
    return name;
}

// Loads `source` into the view, shows it and waits until it is exposed. Gives
// the renderer's name (filled in at the first frame), or null when the view
// could not be loaded or shown (said on standard error).
inline std::shared_ptr<QString> showView(QQuickView& view, const QUrl& source)
{
    view.setSource(source);
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "%s\n", qPrintable(QDebug::toString(view.errors())));
        return nullptr;
    }
    auto renderer = rendererNameOf(&view);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view, 30000)) {
        std::fprintf(stderr, "window not exposed\n");
        return nullptr;
    }
    return renderer;
}
