// Video stills for 100 one-minute 1080p videos: one video is made (Motion
// JPEG would be unrealistically easy to seek, so MPEG-4 in MP4) and copied
// under 100 names; then every still is asked of the thumbnail service at
// once, as a long received-files list does. Prints the time to all stills,
// this process's peak RSS and the largest helper's peak RSS.
//   <build>/bench/media_thumbnail_bench [WORKDIR] [COUNT]
#include "services/media/media_thumbnail_service.h"
#include "services/media/video_frame_extractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Runs in a child process, so the encoder's memory is not counted as ours.
int generate(const QString& path)
{
    const int fps = 25, seconds = 60;
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('m', 'p', '4', 'v'), fps, cv::Size(1920, 1080));
    if (!writer.isOpened()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    cv::Mat frame(1080, 1920, CV_8UC3);
    for (int i = 0; i < fps * seconds; ++i) {
        // A moving gradient with a bouncing disc: enough motion for real P-frames.
        for (int y = 0; y < frame.rows; y += 8)
            frame.rowRange(y, std::min(y + 8, frame.rows)).setTo(cv::Scalar((y + i * 3) % 256, (y / 4 + i) % 256, 128));
        cv::circle(frame, cv::Point(200 + (i * 13) % 1500, 540 + int(300 * std::sin(i / 20.0))), 120,
            cv::Scalar(255, 255, 255), cv::FILLED);
        writer.write(frame);
    }
    writer.release();
    return 0;
}

long maxRssKb(int who)
{
    rusage u {};
    getrusage(who, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--generate"))
        return generate(args[2]);

    const QString work = args.size() > 1 ? args[1] : QDir::tempPath() + QStringLiteral("/flurbeam_thumb_bench");
    const int count = args.size() > 2 ? args[2].toInt() : 100;
    QDir().mkpath(work);
    const QString source = work + QStringLiteral("/source-1min-1080p.mp4");
    if (!QFileInfo::exists(source)) {
        std::printf("making a one-minute 1080p video (once) ...\n");
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        if (QProcess::execute(app.applicationFilePath(), { QStringLiteral("--generate"), source }) != 0)
            return 1;
        std::printf("  made in %.1f s\n", t.elapsed() / 1000.0);
    }
    std::printf("source: %s, %.1f MB\n", qPrintable(source), QFileInfo(source).size() / 1048576.0);
    QStringList videos;
    for (int i = 0; i < count; ++i) {
        const QString copy = work + QStringLiteral("/video-%1.mp4").arg(i, 3, 10, QLatin1Char('0'));
        QFile::remove(copy);
        if (!QFile::copy(source, copy))
            return 1;
        videos << copy;
    }

    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/flurbeam-video-thumb");
    flurbeam::MediaThumbnailService::setHelperPath(helper);
    const long rssBefore = maxRssKb(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    int done = 0, stills = 0;
    double firstMs = 0;
    for (const QString& v : videos) {
        auto* w = new QFutureWatcher<QByteArray>(&app);
        QObject::connect(w, &QFutureWatcher<QByteArray>::finished, &app, [&, w] {
            if (!w->result().isNull())
                ++stills;
            if (++done == 1)
                firstMs = timer.nsecsElapsed() / 1e6;
            if (done == int(videos.size()))
                app.quit();
            w->deleteLater();
        });
        w->setFuture(flurbeam::MediaThumbnailService::getThumbnail(v, true, 160));
    }
    app.exec();
    const double totalMs = timer.nsecsElapsed() / 1e6;
    std::printf("stills: %d of %d at size 160 (two helpers at a time)\n", stills, int(videos.size()));
    std::printf("first still: %.0f ms; all: %.0f ms (%.1f ms a video)\n", firstMs, totalMs, totalMs / videos.size());
    std::printf("peak RSS of this process: %.1f MB (%.1f MB before the stills)\n", maxRssKb(RUSAGE_SELF) / 1024.0,
        rssBefore / 1024.0);
    std::printf("peak RSS of the largest helper: %.1f MB\n", maxRssKb(RUSAGE_CHILDREN) / 1024.0);
    // A second pass is served from the cache.
    timer.restart();
    for (const QString& v : videos)
        flurbeam::MediaThumbnailService::getCached(v, 160);
    std::printf("cached lookups of all: %.2f ms\n", timer.nsecsElapsed() / 1e6);
    for (const QString& v : videos)
        QFile::remove(v);
    return stills == int(videos.size()) ? 0 : 1;
}
