#pragma once

#include <QImage>
#include <QStringList>

namespace flurbeam {

// Reads every QR code in a picture, in the decoder's order. Safe to call from
// any thread.
class QrDecoder {
public:
    static QStringList decode(const QImage& image);
};

} // namespace flurbeam
