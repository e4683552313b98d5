#pragma once

#include "services/qr/qr_frame_source.h"

#include <QFutureWatcher>
#include <QPointer>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
class QVideoFrame;

namespace flurbeam {

// The computer's default camera through Qt Multimedia. The desktop asks no
// permission for it. Each frame becomes a picture off the GUI thread; while one
// is being converted, newer frames are dropped.
class CameraFrameSource : public QrFrameSource {
    Q_OBJECT
public:
    explicit CameraFrameSource(QObject* parent = nullptr);
    ~CameraFrameSource() override;

    void start() override;
    void stop() override;
    bool isActive() const override;
    QString errorText() const override { return _error; }
    bool hasTorch() const override;
    void toggleTorch() override;

    static inline const QString noCameraText = QStringLiteral("No camera found on this computer.");

private:
    void setError(const QString& text);
    void onFrame(const QVideoFrame& frame);

    std::unique_ptr<QMediaCaptureSession> _session;
    std::unique_ptr<QCamera> _camera;
    std::unique_ptr<QVideoSink> _sink;
    QFutureWatcher<QImage> _conversion;
    QString _error;
};

} // namespace flurbeam
