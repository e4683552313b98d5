#pragma once

#include "flow_ports.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

namespace flurbeam {

// The sending side of the edge portal on the home screen: streams the portal
// frames of a file card hovering a dock segment (or moving in the portal zone
// at the dock's edge) to the device under it, and turns a drop into a send.
// QML binds selectedFiles and rightToLeft, forwards the dock's hover/drop and
// the file card's drag updates, and handles transferRequested.
class PortalDragFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList selectedFiles READ selectedFiles WRITE setSelectedFiles NOTIFY selectedFilesChanged)
    // Mirrored layouts put the dock, and so the portal zone, at the left edge.
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY rightToLeftChanged)
    Q_PROPERTY(QString hoveredDeviceId READ hoveredDeviceId NOTIFY hoveredDeviceChanged)
    Q_PROPERTY(QVariantMap hoveredDevice READ hoveredDevice NOTIFY hoveredDeviceChanged)
    // The one-time hint under the file card; false for good once it was closed
    // or a file was dropped on a segment.
    Q_PROPERTY(bool showEdgePortalHint READ showEdgePortalHint NOTIFY showEdgePortalHintChanged)
public:
    // As wide as an active dock segment: with a narrower zone a card still over
    // the hovered segment would cancel its preview and start it again.
    static constexpr double kZoneWidth = 200;
    static inline const QString kHintPreference = QStringLiteral("has_used_edge_portal");

    // portal: not owned, must outlive the flow. Reads the hint's preference.
    explicit PortalDragFlow(PortalSink* portal, QObject* parent = nullptr);

    QStringList selectedFiles() const { return _selectedFiles; }
    void setSelectedFiles(const QStringList& files);
    bool rightToLeft() const { return _rightToLeft; }
    void setRightToLeft(bool rtl);
    QString hoveredDeviceId() const;
    QVariantMap hoveredDevice() const { return _hovered; }
    bool showEdgePortalHint() const { return _showHint; }

    // The dock's hover signal: a device map entering (penetration 1, y 0.5),
    // or an empty device when the hover ends.
    Q_INVOKABLE void hover(const QVariant& device, double penetration, double y);
    // The dock's drop signal; the frame names the first dropped file.
    Q_INVOKABLE void drop(const QVariant& device, const QVariant& files);
    // Every drag update of the file card: pointer and window size in window-logical pixels.
    Q_INVOKABLE void dragUpdate(const QPointF& position, const QSizeF& windowSize, const QString& fileName = {});
    Q_INVOKABLE void dismissHint();

signals:
    void selectedFilesChanged();
    void rightToLeftChanged();
    void hoveredDeviceChanged();
    void showEdgePortalHintChanged();
    // The drop's send: the device map and the dropped files.
    void transferRequested(const QVariantMap& device, const QStringList& files);

private:
    void _flushPendingCancel();
    void _rememberHintUsed();
    QString _firstSelectedName() const;

    PortalSink* _portal;
    QStringList _selectedFiles;
    bool _rightToLeft = false;
    QVariantMap _hovered;
    bool _showHint = true;
    // The dock ends the hover right before a drop; that cancel waits for the
    // next event loop turn so a drop can take its place.
    bool _cancelPending = false;
    quint64 _cancelSerial = 0;
};

} // namespace flurbeam
