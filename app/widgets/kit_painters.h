#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPolygonF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The outlined card of GlassContainer: hard shadow, fill, outline, inner line.
// The item is the card plus room for the shadow (cardWidth/cardHeight give the
// card itself); it draws at the item's origin whatever the layout direction.
class ComicSketchCardPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal cardWidth MEMBER _cardWidth WRITE setCardWidth NOTIFY changed)
    Q_PROPERTY(qreal cardHeight MEMBER _cardHeight WRITE setCardHeight NOTIFY changed)
    Q_PROPERTY(qreal borderRadius READ borderRadius WRITE setBorderRadius NOTIFY changed)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY changed)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(qreal effectiveRadius READ effectiveRadius NOTIFY changed)
    Q_PROPERTY(QColor effectiveBorderColor READ effectiveBorderColor NOTIFY changed)
    Q_PROPERTY(qreal effectiveBorderWidth READ effectiveBorderWidth NOTIFY changed)
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY changed)
    Q_PROPERTY(QColor shadowColor READ shadowColor NOTIFY changed)
public:
    static constexpr qreal kShadowDx = 3.5;
    static constexpr qreal kShadowDy = 4.0;

    explicit ComicSketchCardPainter(QQuickItem* parent = nullptr);

    static qreal clampRadius(qreal r) { return qBound(12.0, r, 26.0); }
    static QColor outlineColor(const QColor& requested, bool dark);
    static qreal outlineWidth(qreal requested) { return requested < 1.6 ? 1.8 : requested; }
    static QColor fillFor(bool dark);
    static QColor shadowFor(bool dark);
    // Paints the card of size w x h at the origin.
    static void paintCard(QPainter* p, qreal w, qreal h, qreal radius, const QColor& fill, const QColor& outline,
        qreal width, const QColor& shadow);

    qreal borderRadius() const { return _borderRadius; }
    void setBorderRadius(qreal r);
    QColor borderColor() const { return _borderColor; }
    void setBorderColor(const QColor& c);
    qreal borderWidth() const { return _borderWidth; }
    void setBorderWidth(qreal w);
    bool dark() const { return _dark; }
    void setDark(bool d);
    void setCardWidth(qreal w);
    void setCardHeight(qreal h);
    qreal effectiveRadius() const { return clampRadius(_borderRadius); }
    QColor effectiveBorderColor() const { return outlineColor(_borderColor, _dark); }
    qreal effectiveBorderWidth() const { return outlineWidth(_borderWidth); }
    QColor fillColor() const { return fillFor(_dark); }
    QColor shadowColor() const { return shadowFor(_dark); }

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    qreal _cardWidth = 0, _cardHeight = 0;
    qreal _borderRadius = 20;
    QColor _borderColor;
    qreal _borderWidth = 1.8;
    bool _dark = false;
};

// The paper behind every screen: two soft colour blots and a dot grid. It
// covers the window and changes only with its size or theme, so it is painted
// once into a texture and not kept as a picture beside it.
class SketchbookPaperPainter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
public:
    explicit SketchbookPaperPainter(QQuickItem* parent = nullptr);
    static QColor baseColor(bool dark);
    static void paintPaper(QPainter* p, qreal w, qreal h, bool dark);
    bool dark() const { return _dark; }
    void setDark(bool d);

signals:
    void darkChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    bool _dark = false;
    bool _stale = true; // the texture no longer shows the size or theme
};

// The radar's ticks and three expanding sketched rings; progress is the
// 0..1 value of the repeating animation. Drawn as antialiased triangles in the
// scene graph: a step of the animation moves a thousand vertices instead of
// painting a picture and uploading it, and only the rings' own pixels are drawn.
class SketchRadarPainter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor ink READ ink WRITE setInk NOTIFY inkChanged)
public:
    struct Ring {
        qreal radius;
        qreal opacity;
    };
    // One line of the drawing: a pen of width and colour along points, a
    // closed ring or an open line with round caps.
    struct Stroke {
        QPolygonF points;
        bool closed = false;
        qreal width = 1;
        QColor color;
    };
    explicit SketchRadarPainter(QQuickItem* parent = nullptr);
    // Ring k (1..3) at animation value t for a radar of half-width r.
    static Ring ring(int k, qreal t, qreal r);
    static QPainterPath sketchedCircle(QPointF c, qreal radius, int k);
    // The drawing of a w-wide radar at animation value t, back to front.
    static QList<Stroke> strokes(qreal w, qreal t, const QColor& ink);
    // The same strokes painted (where the scene graph draws no triangles of
    // our own: the software renderer).
    static void paintStrokes(QPainter* p, const QList<Stroke>& strokes);

    qreal progress() const { return _progress; }
    void setProgress(qreal t);
    QColor ink() const { return _ink; }
    void setInk(const QColor& c);

signals:
    void progressChanged();
    void inkChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    qreal _progress = 0;
    QColor _ink = QColor::fromRgba(0xFF1A1917);
};

// The avatar's discs: the accent circle with its hard shadow and outline,
// and the platform badge with its soft shadow. Icons are laid over it.
class DeviceAvatarPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal avatarSize READ avatarSize WRITE setAvatarSize NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed)
    Q_PROPERTY(bool showBadge READ showBadge WRITE setShowBadge NOTIFY changed)
    Q_PROPERTY(QColor badgeColor READ badgeColor WRITE setBadgeColor NOTIFY changed)
public:
    // The painting extends beyond the avatar's square for the shadows and the badge.
    static constexpr qreal kMargin = 4;
    explicit DeviceAvatarPainter(QQuickItem* parent = nullptr);
    qreal avatarSize() const { return _size; }
    void setAvatarSize(qreal s);
    QColor accent() const { return _accent; }
    void setAccent(const QColor& c);
    bool showBadge() const { return _showBadge; }
    void setShowBadge(bool b);
    QColor badgeColor() const { return _badgeColor; }
    void setBadgeColor(const QColor& c);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    qreal _size = 48;
    QColor _accent = QColor::fromRgba(0xFF007AFF);
    bool _showBadge = true;
    QColor _badgeColor = QColor::fromRgba(0xFF6B7280);
};

// The eased press value of BouncingCard: ease-out quadratic while pressing,
// ease-out with a slight overshoot while springing back.
class BounceCurve : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int kForwardMs = 95;
    static constexpr int kReverseMs = 140;
    static constexpr qreal kShiftX = 2.5;
    static constexpr qreal kShiftY = 3.0;
    Q_PROPERTY(int forwardMs READ forwardMs CONSTANT)
    Q_PROPERTY(int reverseMs READ reverseMs CONSTANT)
    Q_PROPERTY(qreal shiftX READ shiftX CONSTANT)
    Q_PROPERTY(qreal shiftY READ shiftY CONSTANT)
    int forwardMs() const { return kForwardMs; }
    int reverseMs() const { return kReverseMs; }
    qreal shiftX() const { return kShiftX; }
    qreal shiftY() const { return kShiftY; }
    // t is the linear controller value; forward is true while it runs to 1.
    Q_INVOKABLE static qreal value(qreal t, bool forward);
    Q_INVOKABLE static qreal scaleFor(qreal v, qreal pressedScale) { return 1 - (1 - pressedScale) * v; }
};

} // namespace flurbeam
