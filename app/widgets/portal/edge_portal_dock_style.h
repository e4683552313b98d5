#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The numbers of the edge-portal dock: segment sizes, the breathing pulse,
// glow strengths, accent colours and icons.
class EdgePortalDockStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int kMaxSegments = 4;
    static constexpr int kPulseMs = 2400;
    static constexpr int kWidthAnimationMs = 280;
    static constexpr qreal kActiveWidth = 200;
    static constexpr qreal kContentInset = 12;

    Q_PROPERTY(int maxSegments READ maxSegments CONSTANT)
    Q_PROPERTY(int pulseMs READ pulseMs CONSTANT)
    Q_PROPERTY(int widthAnimationMs READ widthAnimationMs CONSTANT)
    Q_PROPERTY(qreal activeWidth READ activeWidth CONSTANT)
    int maxSegments() const { return kMaxSegments; }
    int pulseMs() const { return kPulseMs; }
    int widthAnimationMs() const { return kWidthAnimationMs; }
    qreal activeWidth() const { return kActiveWidth; }

    Q_INVOKABLE static int segmentCount(int deviceCount);
    // Height of each segment for that many devices (0 for none).
    Q_INVOKABLE static qreal segmentHeight(int deviceCount);
    // pulse is the eased 0..1..0 value of the breathing animation.
    Q_INVOKABLE static qreal segmentWidth(bool active, qreal pulse);
    Q_INVOKABLE static qreal glowStrength(bool active, qreal pulse);
    Q_INVOKABLE static QColor accentColor(const QString& deviceName);
    // "laptop_windows", "apple", "terminal", "android" or "smartphone".
    Q_INVOKABLE static QString iconFor(const QString& deviceType);
    // The kit's picture of that icon.
    Q_INVOKABLE static QUrl iconUrl(const QString& deviceType);
    Q_INVOKABLE static qreal iconSize(bool active) { return active ? 18 : 15; }
    // The name as it runs along the edge: cleaned and isolated, in upper case.
    Q_INVOKABLE static QString segmentLabel(const QString& deviceName);
    // Ease-in-out (cubic) of the linear pulse controller value.
    Q_INVOKABLE static qreal easedPulse(qreal t);
};

// One oval of a segment's glow.
struct AuraOval {
    qreal widthFactor; // of the segment width
    qreal heightFactor; // of the segment height
    qreal opacity; // times the strength
    qreal sigma; // of the mask blur
};

// The blurred glow behind a segment: two ovals centred on the window edge,
// half outside the segment, so the light seems to come from behind the edge.
// The blurred picture is made once per colour, size, state and direction and
// then only composited; the strength is applied as the item's opacity.
class FeatheredEdgeAuraPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal strength READ strength WRITE setStrength NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool rtl READ rtl WRITE setRtl NOTIFY changed)
    // The segment the glow belongs to; the item is larger: it reaches
    // padding() beyond the segment above, below and towards the content.
    Q_PROPERTY(qreal segmentWidth READ segmentWidth WRITE setSegmentWidth NOTIFY changed)
    Q_PROPERTY(qreal segmentHeight READ segmentHeight WRITE setSegmentHeight NOTIFY changed)
    Q_PROPERTY(int padding READ currentPadding NOTIFY changed)
    Q_PROPERTY(int renderCount READ renderCount NOTIFY changed)
public:
    static AuraOval outerOval(bool active);
    static AuraOval innerOval(bool active);

    explicit FeatheredEdgeAuraPainter(QQuickItem* parent = nullptr);
    QColor color() const { return _color; }
    void setColor(const QColor& c);
    qreal strength() const { return _strength; }
    void setStrength(qreal s);
    bool active() const { return _active; }
    void setActive(bool a);
    bool rtl() const { return _rtl; }
    void setRtl(bool r);
    int renderCount() const { return _renders; }
    qreal segmentWidth() const { return _segmentWidth; }
    void setSegmentWidth(qreal w);
    qreal segmentHeight() const { return _segmentHeight; }
    void setSegmentHeight(qreal h);
    int currentPadding() const { return padding(_active); }
    static int padding(bool active);

    // The glow of a W x H segment at strength 1: (W + pad) x (H + 2 pad), the
    // segment at (pad, pad), or (0, pad) in a right-to-left layout.
    static QImage renderAura(int w, int h, const QColor& color, bool active, bool rtl);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QColor _color = QColor::fromRgba(0xFF007AFF);
    qreal _strength = 0.3;
    bool _active = false;
    bool _rtl = false;
    qreal _segmentWidth = 80;
    qreal _segmentHeight = 130;
    void resize();
    QImage _cache;
    QString _cacheKey;
    int _renders = 0;
};

// Which device a drag hovers, and the order of the calls to the home screen:
// entering a segment hovers its device once; leaving it clears the hover only
// while it is still the hovered one; a drop clears the hover and then drops.
class EdgePortalDockState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString hoveredId READ hoveredId NOTIFY hoveredIdChanged)
public:
    using QObject::QObject;
    QString hoveredId() const { return _hoveredId; }

    // device: the segment's device (an object or map with "id").
    Q_INVOKABLE void dragEntered(const QVariant& device, const QString& fileName);
    Q_INVOKABLE void dragLeft(const QVariant& device);
    Q_INVOKABLE void dropped(const QVariant& device, const QVariant& files, const QString& fileName);
    Q_INVOKABLE static QString idOf(const QVariant& device);

signals:
    void hoveredIdChanged();
    // device null with penetration 0 and y 0 ends the hover.
    void hover(const QVariant& device, qreal penetration, qreal y, const QString& fileName);
    void drop(const QVariant& device, const QVariant& files, const QString& fileName);

private:
    QString _hoveredId;
};

} // namespace flurbeam
