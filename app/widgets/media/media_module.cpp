// Makes the media components part of app.so, and bounds what one picture may
// allocate when decoded (a 6000 x 4000 picture needs 96 MB).
#include <QCoreApplication>
#include <QImageReader>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Flurbeam_MediaPlugin)

namespace {
void limitPictureAllocations()
{
    QImageReader::setAllocationLimit(256);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(limitPictureAllocations)
