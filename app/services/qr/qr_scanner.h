#pragma once

#include "services/qr/qr_frame_source.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace flurbeam {

// Decodes the frames of a source off the GUI thread, one at a time: while one
// frame is being read, only the newest that arrives meanwhile waits. Each
// frame with codes is reported as one detection, its codes in the decoder's order.
class QrScanner : public QObject {
    Q_OBJECT
public:
    explicit QrScanner(QObject* parent = nullptr);
    ~QrScanner() override;

    void setSource(QrFrameSource* source);
    QrFrameSource* source() const { return _source; }
    QImage lastFrame() const { return _last; }

signals:
    void frameShown();
    void detected(const QStringList& codes);

private:
    void onFrame(const QImage& frame);
    void decodeNext();

    QPointer<QrFrameSource> _source;
    QFutureWatcher<QStringList> _decoding;
    QImage _last;
    QImage _waiting;
};

} // namespace flurbeam
