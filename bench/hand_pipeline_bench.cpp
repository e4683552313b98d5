// Milliseconds per frame of the hand-landmark detector on a 1280x720 picture
// of a hand: the full pipeline (palm detection + landmarks, as when no hand is
// tracked) and tracking only (landmarks from the previous frame's hand), with
// one inference thread and with the detector's default; then the same on the
// webcam backend's road (mirrored and scaled to 640x360 first).
//   hand_pipeline_bench [assets folder] [runs]
#include "app/services/hands/detector/drawn_hand.h"
#include "services/hands/detector/hand_landmark_detector.h"
#include "services/hands/windows_air_gesture_backend.h"

#include "bench_timing.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace flurbeam;

namespace {

// A timing whose ok flag is false is reported as "no hand found" in place of its figures.
void print(const char* what, int threads, const Timing& t)
{
    if (!t.ok)
        std::printf("%-44s %2d thread(s): no hand found\n", what, threads);
    else
        std::printf("%-44s %2d thread(s): median %6.2f ms  mean %6.2f ms  best %6.2f ms\n", what, threads, t.median,
            t.mean, t.best);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file gives an empty array, which main takes as a missing model.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    const QString assets = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FLURBEAM_BENCH_ASSETS);
    // Runs are clamped to at least one, so a non-numeric argument (atoi gives 0) still measures
    // once.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    const QByteArray landmark = readFile(assets + QStringLiteral("/models/hand_landmark_full.tflite"));
    const QByteArray palm = readFile(assets + QStringLiteral("/models/palm_detection_full.tflite"));
    if (landmark.isEmpty() || palm.isEmpty()) {
        std::fprintf(stderr, "no models in %s/models (run scripts/setup.sh)\n", qPrintable(assets));
        return 1;
    }
    const cv::Mat picture = testing::drawOpenHand(1280, 720, { 560, 640 }, 220, 0);
    // One prepared frame, kept only to seed tracking on the webcam road before its tracking-only
    // run.
    const cv::Mat webcam = WindowsAirGestureBackend::_prepareFrame(picture);
    std::printf("hand pipeline, 1280x720 picture of a hand, %d runs each\n", runs);

    // One pass with a single thread, then one with the default; if the default is also 1, the same
    // figures appear twice.
    for (int threads : { 1, HandLandmarkDetector::defaultThreads() }) {
        QString error;
        auto detector = HandLandmarkDetector::create(landmark, palm, threads, &error);
        if (!detector) {
            std::fprintf(stderr, "detector: %s\n", qPrintable(error));
            return 1;
        }
        print("full pipeline (palm + landmarks)", threads,
            measure(
                [&] {
                    // Clearing tracking before each call makes every run go through palm
                    // detection; a run counts as found only with exactly one hand.
                    detector->resetTracking();
                    return detector->detectNow(picture).size() == 1;
                },
                runs));
        // One untimed detection leaves a tracked hand, so the runs below find landmarks from the
        // previous frame's hand without detecting palms.
        detector->resetTracking();
        detector->detectNow(picture);
        print("tracking only (landmarks)", threads,
            measure([&] { return detector->detectNow(picture).size() == 1; }, runs));
        Letterbox lb;
        print("  palm detection alone", threads,
            measure([&] { return !detector->detectPalms(picture, &lb).empty(); }, runs));
        print("webcam road: 640x360 mirrored, full", threads,
            measure(
                [&] {
                    detector->resetTracking();
                    // The frame is prepared inside the timed call, so mirroring and scaling count
                    // in each run.
                    return detector->detectNow(WindowsAirGestureBackend::_prepareFrame(picture)).size() == 1;
                },
                runs));
        // Tracking is seeded from the prepared 640x360 frame, so the tracked hand matches the
        // frames timed next.
        detector->resetTracking();
        detector->detectNow(webcam);
        print("webcam road: 640x360 mirrored, tracking", threads,
            measure([&] { return detector->detectNow(WindowsAirGestureBackend::_prepareFrame(picture)).size() == 1; },
                runs));
    }
    return 0;
}
