#pragma once

#include "models/hand_landmark.h"
#include "services/hands/air_tracker.h"
#include "services/hands/camera_source.h"
#include "services/hands/detector/hand_landmark_detector.h"
#include "services/hands/windows_air_gesture_backend_task.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {

// Finds a working webcam, reads its frames at a steady pace, runs the hand
// detector on each and hands the normalised landmarks of the first hand to
// its owner. Lives on the event loop; camera reads, image work and inference
// run off it. Every wait is followed by a run-number check, so a stop() or a
// new start() silences older work without waiting for it.
class WindowsAirGestureBackend : public QObject, public AirTracker {
    Q_OBJECT
public:
    using DetectorFactory = std::function<std::shared_ptr<HandLandmarkDetector>()>;

    struct Options {
        // The cameras; OpenCvCameraSource when empty.
        std::shared_ptr<CameraSource> cameras;
        // Builds the detector, off the loop; throws on failure. When empty the
        // two models are read from modelDir.
        DetectorFactory createDetector;
        // Folder of hand_landmark_full.tflite and palm_detection_full.tflite;
        // "models" in the application's data folder when empty.
        QString modelDir;
        // The run log; defaultLogPath() when empty.
        QString logPath;
        // Frame time stamps in milliseconds; a monotonic clock when empty.
        std::function<qint64()> clockMs;
    };

    explicit WindowsAirGestureBackend(Options options = {}, QObject* parent = nullptr);
    ~WindowsAirGestureBackend() override;

    QFuture<bool> start(ErrorCallback onError, FrameCallback onFrame) override;
    QFuture<void> stop() override;
    QFuture<void> dispose() override;

    bool running() const override { return _running; }
    bool disposed() const { return _disposed; }
    int runNumber() const { return _runNumber; }
    std::optional<QString> lastError() const override { return _lastError; }
    QString cameraDescription() const { return _cameraDescription; }
    QString logPath() const { return _logPath; }

    // A private folder of this user (mode 0700) in the cache location.
    static QString defaultLogPath();
    static QString defaultModelDir();
    // A maker for AirGestureService::Options::makeTracker: this backend with options.
    static std::function<std::unique_ptr<AirTracker>()> maker(Options options);

    static bool _hasFrameVariance(const cv::Mat& frame);
    // What the detector sees of a camera frame: BGR, at most 640 pixels wide, mirrored.
    static cv::Mat _prepareFrame(const cv::Mat& frame);
    static QList<HandLandmark> _extractNormalizedLandmarks(const DetectedHand* hand, int height, int width);

    static constexpr int kCaptureIntervalMs = 80;
    static constexpr int kMaxFailedCycles = 30;
    static constexpr int kMaxDetectorWidth = 640;

private:
    using Camera = std::shared_ptr<CameraCapture>;
    struct Probe {
        int channels = 0;
        bool hasVariance = false;
    };

    airtask::Task<bool> _start(ErrorCallback onError, FrameCallback onFrame);
    airtask::Task<void> _stop();
    airtask::Task<void> _dispose();
    airtask::Task<Camera> _openCapture(int run);
    airtask::Task<std::optional<Probe>> _probeFirstFrame(Camera camera, int run);
    airtask::Task<void> _captureLoop(Camera camera, std::shared_ptr<HandLandmarkDetector> detector,
        ErrorCallback onError, FrameCallback onFrame, int run);
    airtask::Task<void> _disposeCapture(Camera camera);
    static std::shared_ptr<HandLandmarkDetector> _createDetector(const Options& options);

    bool _stale(int run) const { return _disposed || run != _runNumber; }
    void _log(const QString& message, bool reset = false);
    qint64 _nowMs() const;

    Options _options;
    QString _logPath;
    std::shared_ptr<HandLandmarkDetector> _detector;
    Camera _capture;
    std::optional<airtask::Task<void>> _loop;
    bool _running = false;
    bool _disposed = false;
    int _runNumber = 0;
    std::optional<QString> _lastError;
    QString _cameraDescription;
    bool _firstFrameLogged = false;
    bool _handLogged = false;
};

} // namespace flurbeam
