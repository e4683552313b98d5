#pragma once

#include <QImage>
#include <QString>

namespace flurbeam {

// Draws a QR code for a text: black modules on white with the standard quiet
// zone, each module moduleSize pixels wide. A null image when the text does
// not fit in a QR code.
class QrImageWriter {
public:
    static QImage render(const QString& text, int moduleSize = 8, int quietModules = 4);
};

} // namespace flurbeam
