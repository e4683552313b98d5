/*
 * Captures the default camera through Qt Multimedia and turns its video frames into QImages on a
 * worker thread. start builds a capture session, camera and sink, and stop tears them down again,
 * so isActive and hasTorch are false while stopped. Each frame from the sink is converted through
 * _conversion, and its finished handler emits frameReady only while the camera is still active.
 * Errors are kept as text, logged once per change and signalled.
 */
#include "services/qr/camera_frame_source.h"

#include "services/support/log_line.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent>

namespace flurbeam {

CameraFrameSource::CameraFrameSource(QObject* parent)
    : QrFrameSource(parent)
{
    connect(&_conversion, &QFutureWatcher<QImage>::finished, this, [this] {
        // No result means the conversion produced nothing to report, e.g. it was canceled.
        if (_conversion.future().resultCount() == 0)
            return;
        const QImage image = _conversion.result();
        // A conversion that finishes after stop is dropped.
        if (!image.isNull() && isActive())
            emit frameReady(image);
    });
}

CameraFrameSource::~CameraFrameSource()
{
    stop();
    // Waits for a running conversion so the watcher is never destroyed while its task is still
    // running.
    _conversion.waitForFinished();
}

void CameraFrameSource::start()
{
    // Calling start again while the camera exists does nothing.
    if (_camera)
        return;
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        setError(noCameraText);
        return;
    }
    _session = std::make_unique<QMediaCaptureSession>();
    _camera = std::make_unique<QCamera>(device);
    _sink = std::make_unique<QVideoSink>();
    _session->setCamera(_camera.get());
    _session->setVideoSink(_sink.get());
    connect(_sink.get(), &QVideoSink::videoFrameChanged, this, &CameraFrameSource::onFrame);
    connect(_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        setError(QStringLiteral("The camera could not be opened: ") + text);
        emit activeChanged();
    });
    connect(_camera.get(), &QCamera::activeChanged, this, &QrFrameSource::activeChanged);
    _camera->start();
}

void CameraFrameSource::stop()
{
    if (!_camera)
        return;
    // Disconnected first so no frame reaches onFrame while the objects are torn down.
    if (_sink)
        _sink->disconnect(this);
    _camera->stop();
    // The session goes before the camera and sink it refers to.
    _session.reset();
    _camera.reset();
    _sink.reset();
    emit activeChanged();
}

bool CameraFrameSource::isActive() const
{
    return _camera && _camera->isActive();
}

bool CameraFrameSource::hasTorch() const
{
    return _camera && _camera->isTorchModeSupported(QCamera::TorchOn);
}

void CameraFrameSource::toggleTorch()
{
    if (!isActive() || !hasTorch())
        return;
    _camera->setTorchMode(_camera->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn);
}

void CameraFrameSource::setError(const QString& text)
{
    // Repeating the same text neither logs nor signals again.
    if (_error == text)
        return;
    _error = text;
    logLine(QStringLiteral("[CameraFrameSource] camera: ") + text);
    emit errorTextChanged();
}

void CameraFrameSource::onFrame(const QVideoFrame& frame)
{
    // Frames arriving while one is being converted are dropped, not queued.
    if (_conversion.isRunning() || !frame.isValid())
        return;
    _conversion.setFuture(QtConcurrent::run([frame]() mutable { return frame.toImage(); }));
}

} // namespace flurbeam
