#pragma once

#include "services/qr/qr_frame_source.h"

#include <QImage>
#include <QString>
#include <QTimer>

namespace flurbeam {

// Frames from a picture file instead of a camera, for computers without one
// (end-to-end tests): FLURBEAM_QR_FRAME_FILE names the picture. While active it
// shows the picture again every 200 ms, read afresh, so a picture written after
// the scanner opened is seen too.
class PictureFrameSource : public QrFrameSource {
    Q_OBJECT
public:
    explicit PictureFrameSource(const QString& path, QObject* parent = nullptr);

    // A source for the picture FLURBEAM_QR_FRAME_FILE names; none when it is unset.
    static PictureFrameSource* fromEnvironment(QObject* parent);

    void start() override;
    void stop() override;
    bool isActive() const override { return _timer.isActive(); }
    QString errorText() const override { return _error; }

private:
    void showPicture();

    QString _path;
    QString _error;
    QTimer _timer;
};

} // namespace flurbeam
