#pragma once

#include "engine/contracts/air_grab_channel.h"
#include "models/air_gesture_frame.h"
#include "models/hand_landmark.h"
#include "services/hands/air_gesture_classifier.h"
#include "services/hands/air_tracker.h"
#include "services/hands/windows_air_gesture_backend_task.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {
class BinaryMessenger;
class MethodChannel;

// What the screens see of air gestures: starts and stops the webcam hand
// tracker, classifies every frame and broadcasts it (frameReceived, camera
// failures as frameError). In the background View & Grab mode a grab also has
// the runner copy the active screen, saves it as a PNG in a private folder,
// shows the runner's grab toast and hands the file to onExternalAirGrabCaptured.
class AirGestureService : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The module's end of the messenger, for the desktop_air_grab channel.
        BinaryMessenger* messenger = nullptr;
        // Builds the camera tracker at the first start; the camera module's
        // (loadAirTracker) when empty.
        std::function<std::unique_ptr<AirTracker>()> makeTracker;
        // Where the module's tracker looks for video capture nodes before it
        // is loaded: without one, a start fails at once with kNoWebcamText.
        QString devFolder = QStringLiteral("/dev");
        // Milliseconds on a monotonic clock, for the spacing of screenshots.
        std::function<qint64()> monotonicMs;
        // Where screenshots go; PrivateFolder::cacheRoot()'s
        // "flurbeam_air_grab_captures" when empty.
        QString capturesDir;
        // Sets the tray's View & Grab check mark and tooltip.
        std::function<void(bool active)> setTrayMark;
        int restartDelayMs = 3000;
    };

    static constexpr int kStableFrames = 2;
    static constexpr qint64 kCooldownMs = 900;
    static constexpr qint64 kCaptureSpacingMs = 1600;
    static constexpr int kKeptCaptures = 10;
    static inline const QString kGrabToastText = air_grab::kDefaultGrabMessage;

    explicit AirGestureService(QObject* parent = nullptr);
    explicit AirGestureService(Options options, QObject* parent = nullptr);
    ~AirGestureService() override; // disposes the backend

    QFuture<bool> start();
    QFuture<void> stop();
    bool isRunning() const;
    std::optional<QString> lastDesktopError() const;

    QFuture<bool> startBackgroundAirGrab();
    QFuture<bool> stopBackgroundAirGrab();
    bool isBackgroundAirGrabRunning() const;

    QFuture<void> dispose();

    bool backgroundAirGrab() const { return _backgroundAirGrab; }
    bool captureInProgress() const { return _captureInProgress; }
    bool framesClosed() const { return _framesClosed; }
    bool restartPending() const { return _restartTimer.isActive(); }
    QString capturesDir() const { return _capturesDir; }
    AirTracker* backend() const { return _backend.get(); }

    static QString defaultCapturesDir();
    // Deletes all but the `keep` newest air_grab_<digits>.png files of dir;
    // nothing else in it is touched.
    static void pruneCaptures(const QString& dir, int keep = kKeptCaptures);

    // Filled once by the screen that owns the service; empty slots are skipped.
    std::function<void(const QString& path)> onExternalAirGrabCaptured;
    std::function<void(bool running)> onBackgroundAirGrabChanged;
    std::function<bool()> shouldSuppressCapture;

signals:
    void frameReceived(const flurbeam::AirGestureFrame& frame);
    void frameError(const QString& error);
    void framesFinished();

private:
    airtask::Task<bool> _start();
    airtask::Task<void> _stop();
    airtask::Task<bool> _startBackgroundAirGrab();
    airtask::Task<bool> _stopBackgroundAirGrab();
    airtask::Task<void> _dispose();
    airtask::Task<void> _restart();
    airtask::Task<void> _captureWindowsScreenAndEmit();

    // Clears captureInProgress when a capture ends, unless the service went first.
    class InProgressFlag {
    public:
        explicit InProgressFlag(AirGestureService* service)
            : _service(service)
        {
        }
        ~InProgressFlag()
        {
            if (_service)
                _service->_captureInProgress = false;
        }

    private:
        QPointer<AirGestureService> _service;
    };

    void _emitClassifiedFrame(bool detected, const QList<HandLandmark>& landmarks, qint64 timestampMs);
    void _emitStreamError(const QString& error);
    void _backgroundEnded();
    void _setTrayMark(bool active);
    qint64 _nowMs() const;

    Options _options;
    QString _capturesDir;
    AirGestureClassifier _classifier { kStableFrames, kCooldownMs };
    std::unique_ptr<AirTracker> _backend;
    std::optional<QString> _loadError; // why the camera module could not be loaded
    std::unique_ptr<MethodChannel> _channel;
    bool _backgroundAirGrab = false;
    bool _captureInProgress = false;
    bool _disposed = false;
    bool _framesClosed = false;
    std::optional<qint64> _lastCaptureAt;
    QTimer _restartTimer;
};

} // namespace flurbeam
