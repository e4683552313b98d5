#include "portal_drag_flow.h"

#include "config/preferences.h"
#include "engine/logger.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

namespace flurbeam {

namespace {
const Logger log("PortalDragFlow");

QString idOf(const QVariantMap& device)
{
    return device.value(QStringLiteral("id")).toString();
}
} // namespace

PortalDragFlow::PortalDragFlow(PortalSink* portal, QObject* parent)
    : QObject(parent)
    , _portal(portal)
{
    const auto settings = Preferences::open();
    _showHint = !settings->value(kHintPreference, false).toBool();
}

void PortalDragFlow::setSelectedFiles(const QStringList& files)
{
    if (files == _selectedFiles)
        return;
    _selectedFiles = files;
    emit selectedFilesChanged();
}

void PortalDragFlow::setRightToLeft(bool rtl)
{
    if (rtl == _rightToLeft)
        return;
    _rightToLeft = rtl;
    emit rightToLeftChanged();
}

QString PortalDragFlow::hoveredDeviceId() const
{
    return idOf(_hovered);
}

QString PortalDragFlow::_firstSelectedName() const
{
    return _selectedFiles.isEmpty() ? QString() : QFileInfo(_selectedFiles.first()).fileName();
}

void PortalDragFlow::_flushPendingCancel()
{
    if (!_cancelPending)
        return;
    _cancelPending = false;
    _portal->sendDragCancel();
    _portal->disconnect();
}

void PortalDragFlow::hover(const QVariant& deviceValue, double penetration, double y)
{
    const QVariantMap device = deviceValue.toMap();
    const bool given = !idOf(device).isEmpty();
    _flushPendingCancel();

    if (idOf(device) != idOf(_hovered)) {
        const bool wasHovering = !_hovered.isEmpty();
        _hovered = given ? device : QVariantMap();
        emit hoveredDeviceChanged();
        if (wasHovering) {
            if (given) {
                _portal->sendDragCancel();
            } else {
                // Held back one turn: a drop that follows replaces it.
                _cancelPending = true;
                const quint64 serial = ++_cancelSerial;
                QMetaObject::invokeMethod(
                    this,
                    [this, serial] {
                        if (serial == _cancelSerial)
                            _flushPendingCancel();
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    if (!given || _selectedFiles.isEmpty() || !isReachableOverLan(device))
        return;
    // Not awaited: on a fresh socket this frame is dropped and the preview
    // starts with the next drag update.
    (void)_portal->connect(device.value(QStringLiteral("ip")).toString(), device.value(QStringLiteral("port")).toInt());
    // The hover's own frame names the first selected file, whatever the card shows.
    _portal->sendDragMove(_firstSelectedName(), y, penetration);
}

void PortalDragFlow::drop(const QVariant& deviceValue, const QVariant& filesValue)
{
    // The hover's end right before the drop sends no cancel: the drop is the end.
    _cancelPending = false;
    ++_cancelSerial;

    const QStringList files = filesValue.toStringList();
    if (!files.isEmpty())
        _portal->sendDragDrop(QFileInfo(files.first()).fileName());
    _portal->disconnect();
    if (!_hovered.isEmpty()) {
        _hovered.clear();
        emit hoveredDeviceChanged();
    }
    _rememberHintUsed();
    emit transferRequested(deviceValue.toMap(), files);
}

void PortalDragFlow::dragUpdate(const QPointF& position, const QSizeF& windowSize, const QString& fileName)
{
    if (_hovered.isEmpty() || !isReachableOverLan(_hovered) || _selectedFiles.isEmpty())
        return;
    const QString name = fileName.isEmpty() ? _firstSelectedName() : fileName;
    const double width = windowSize.width();
    const double height = windowSize.height();
    // Depth into the zone at the dock's edge, in pixels.
    const double depth = _rightToLeft ? kZoneWidth - position.x() : position.x() - (width - kZoneWidth);
    if (depth < 0) {
        _portal->sendDragCancel();
        return;
    }
    const double y = height > 0 ? std::clamp(position.y() / height, 0.0, 1.0) : 0.5;
    _portal->sendDragMove(name, y, std::clamp(depth / kZoneWidth, 0.0, 1.0));
}

void PortalDragFlow::dismissHint()
{
    _rememberHintUsed();
}

void PortalDragFlow::_rememberHintUsed()
{
    if (_showHint) {
        _showHint = false;
        emit showEdgePortalHintChanged();
    }
    // Every drop writes it, whether the hint showed or not.
    if (!Preferences::store(kHintPreference, true))
        log("could not store " + kHintPreference);
}

} // namespace flurbeam
