#pragma once

#include <QQuickImageProvider>

namespace flurbeam {

// QR pictures for QML: "image://qr/<percent-encoded text>", drawn off the GUI
// thread at the requested size (sourceSize). The root view adds it to its
// engine as "qr".
class QrImageProvider : public QQuickImageProvider {
public:
    QrImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace flurbeam
