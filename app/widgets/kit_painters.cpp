/*
 * Paints the app's sketch-style pieces for QML (an outlined card, the paper background, the
 * animated radar and a device avatar) and supplies the easing used by pressed cards. The card and
 * the avatar are painted items whose setters emit changed, which each constructor connects to
 * update(), so any real property change repaints them. The paper and the radar build their own
 * scene-graph nodes in updatePaintNode: the paper paints one texture through paintedTexture and
 * redraws it only when _stale is set by a size or theme change, while the radar turns strokes()
 * into a triangle mesh on every update, or paints the same strokes into a texture under the
 * software renderer. The static helpers take every input as an argument and read no item state, so
 * they can be called without an item.
 */
#include "widgets/kit_painters.h"

#include <QEasingCurve>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace flurbeam {

namespace {
QColor argb(quint32 v)
{
    // QRgb values are read as alpha in the top byte, then red, green and blue.
    return QColor::fromRgba(v);
}

QColor withOpacity(QColor c, qreal opacity)
{
    // The opacity replaces the colour's alpha rather than scaling it, and is clamped to 0..1
    // first, so withOpacity(c, 1.3) gives an opaque colour.
    c.setAlphaF(float(qBound(0.0, opacity, 1.0)));
    return c;
}

// A picture of the item at the window's pixel size, drawn by paint in item
// coordinates over fill, as a texture of the item's window.
template <class Paint> QSGTexture* paintedTexture(QQuickItem* item, QImage::Format format, QColor fill, Paint paint)
{
    // Called from updatePaintNode, where the item has a window. The image is the item's size times
    // the ratio: a 200 x 100 item at ratio 2 gives a 400 x 200 image, and setting the ratio on the
    // image lets paint keep using item coordinates.
    const qreal dpr = item->window()->effectiveDevicePixelRatio();
    QImage picture((item->size() * dpr).toSize(), format);
    picture.setDevicePixelRatio(dpr);
    picture.fill(fill);
    QPainter painter(&picture);
    paint(&painter);
    painter.end();
    // The image is local, so only the texture outlives this call.
    return item->window()->createTextureFromImage(picture);
}

const QColor kInkLight = argb(0xFF1A1917);
const QColor kInkDark = argb(0xFFEAE3D5);
const QColor kBlue = argb(0xFF2B50EC);
} // namespace

// ---- ComicSketchCardPainter

ComicSketchCardPainter::ComicSketchCardPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Every setter emits changed only when a value really changes, so this one connection
    // schedules a repaint for any of the card's properties.
    connect(this, &ComicSketchCardPainter::changed, this, [this] { update(); });
}

QColor ComicSketchCardPainter::outlineColor(const QColor& requested, bool dark)
{
    // QML passes a fully transparent colour for "no colour given".
    if (!requested.isValid() || requested.alpha() == 0 || requested.rgba() == 0xFFFFFFFF)
        return dark ? kInkDark : kInkLight;
    return requested;
}

QColor ComicSketchCardPainter::fillFor(bool dark)
{
    return dark ? argb(0xFF1C2029) : argb(0xFFFFFDF8);
}

QColor ComicSketchCardPainter::shadowFor(bool dark)
{
    return dark ? withOpacity(Qt::black, 0.75) : withOpacity(kInkLight, 0.88);
}

void ComicSketchCardPainter::paintCard(QPainter* p, qreal w, qreal h, qreal radius, const QColor& fill,
    const QColor& outline, qreal width, const QColor& shadow)
{
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF rect(0, 0, w, h);
    // The order matters: the shadow is drawn first, shifted by (3.5, 4), and the fill then covers
    // all of it except the shifted strip, before the outline and the inner line go on top.
    p->setPen(Qt::NoPen);
    p->setBrush(shadow);
    p->drawRoundedRect(rect.translated(kShadowDx, kShadowDy), radius, radius);
    p->setBrush(fill);
    p->drawRoundedRect(rect, radius, radius);
    QPen pen(outline, width);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(rect, radius, radius);
    QPen inner(withOpacity(outline, 0.32), 0.9);
    inner.setCapStyle(Qt::RoundCap);
    p->setPen(inner);
    // With the clamped radius of effectiveRadius (12..26) this gives 10.8..24.8; the floor of 4
    // only matters for callers passing a radius below 5.2.
    const qreal innerRadius = qMax(radius - 1.2, 4.0);
    p->drawRoundedRect(rect.adjusted(1.1, 1.1, -1.1, -1.1), innerRadius, innerRadius);
}

void ComicSketchCardPainter::paint(QPainter* painter)
{
    // Nothing is drawn until both card sizes have been given a positive value.
    if (_cardWidth <= 0 || _cardHeight <= 0)
        return;
    // Half the outline lies outside the card; keep it inside the texture.
    const qreal half = effectiveBorderWidth() / 2;
    // For example, a border width of 1.8 shifts the card by 0.9, so its outline's outer half still
    // starts at the texture's edge.
    painter->translate(half, half);
    paintCard(painter, _cardWidth, _cardHeight, effectiveRadius(), fillColor(), effectiveBorderColor(),
        effectiveBorderWidth(), shadowColor());
}

void ComicSketchCardPainter::setBorderRadius(qreal r)
{
    // Each setter here returns early on an unchanged value, so changed, and the repaint it
    // triggers, only follow real changes.
    if (qFuzzyCompare(r, _borderRadius))
        return;
    _borderRadius = r;
    emit changed();
}

void ComicSketchCardPainter::setBorderColor(const QColor& c)
{
    if (c == _borderColor)
        return;
    _borderColor = c;
    emit changed();
}

void ComicSketchCardPainter::setBorderWidth(qreal w)
{
    if (qFuzzyCompare(w, _borderWidth))
        return;
    _borderWidth = w;
    emit changed();
}

void ComicSketchCardPainter::setDark(bool d)
{
    if (d == _dark)
        return;
    _dark = d;
    emit changed();
}

void ComicSketchCardPainter::setCardWidth(qreal w)
{
    if (qFuzzyCompare(w, _cardWidth))
        return;
    _cardWidth = w;
    emit changed();
}

void ComicSketchCardPainter::setCardHeight(qreal h)
{
    if (qFuzzyCompare(h, _cardHeight))
        return;
    _cardHeight = h;
    emit changed();
}

// ---- SketchbookPaperPainter

SketchbookPaperPainter::SketchbookPaperPainter(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode for the item.
    setFlag(ItemHasContents);
}

QColor SketchbookPaperPainter::baseColor(bool dark)
{
    return dark ? argb(0xFF14161C) : argb(0xFFFAF6EE);
}

void SketchbookPaperPainter::paintPaper(QPainter* p, qreal w, qreal h, bool dark)
{
    // Both blots take their radius from the width alone, so they stay circles. The dot grid starts
    // 14 from the corner with a step of 26: a width of 100 gives dots at x = 14, 40, 66 and 92.
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(withOpacity(kBlue, dark ? 0.08 : 0.05));
    p->drawEllipse(QPointF(0.12 * w, 0.08 * h), 0.36 * w, 0.36 * w);
    p->setBrush(withOpacity(argb(0xFF159960), dark ? 0.07 : 0.05));
    p->drawEllipse(QPointF(0.88 * w, 0.85 * h), 0.34 * w, 0.34 * w);
    p->setBrush(dark ? withOpacity(Qt::white, 0.07) : withOpacity(kInkLight, 0.08));
    for (qreal y = 14; y < h; y += 26)
        for (qreal x = 14; x < w; x += 26)
            p->drawEllipse(QPointF(x, y), 1.15, 1.15);
}

void SketchbookPaperPainter::setDark(bool d)
{
    if (d == _dark)
        return;
    _dark = d;
    // Marking the texture stale makes the next updatePaintNode repaint it; update() schedules that
    // call.
    _stale = true;
    emit darkChanged();
    update();
}

void SketchbookPaperPainter::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a size change needs a new picture: the texture is drawn in item coordinates, so a move
    // alone leaves it valid.
    if (newGeometry.size() != oldGeometry.size()) {
        _stale = true;
        update();
    }
}

QSGNode* SketchbookPaperPainter::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const QSize pixels = (size() * dpr).toSize();
    // With an empty pixel size the node is dropped; the next non-empty update then builds a new
    // node, which sets _stale again.
    if (pixels.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        // The picture is drawn at the window's pixel size, one texel a pixel:
        // sampled without filtering it looks the same, and a software
        // rasteriser fills the whole window a good deal faster.
        node->setFiltering(QSGTexture::Nearest);
        // A new node has no texture yet, so the picture must be painted whatever _stale says.
        _stale = true;
    }
    if (_stale) {
        // Drawn opaque in its own base colour: the window's bottom layer is
        // neither blended nor drawn over a fill. The picture goes once the
        // texture has it.
        node->setTexture(paintedTexture(this, QImage::Format_RGB32, baseColor(_dark),
            [this](QPainter* p) { paintPaper(p, width(), height(), _dark); }));
        _stale = false;
    }
    // The rect follows the item's bounds on every update, not only when the texture is repainted.
    node->setRect(boundingRect());
    return node;
}

// ---- SketchRadarPainter

namespace {
using Vertex = QSGGeometry::ColoredPoint2D;

// Triangles of antialiased strokes: each edge fades out over one pixel, which
// covers what an exact coverage computation would.
class StrokeMesh {
public:
    // The vertex colours are premultiplied by alpha, and the 16-bit indices limit one mesh to
    // 65536 vertices.
    std::vector<Vertex> vertices;
    std::vector<quint16> indices;

    // Each point of a stroke gets four vertices across the pen, at edge, core, -core and -edge
    // from the centre line. The two inner ones carry the full colour and the two outer ones are
    // transparent, so the colour falls to nothing over the one-pixel band between core and edge.
    void add(const SketchRadarPainter::Stroke& s)
    {
        const int n = int(s.points.size());
        if (n < 2 || s.width <= 0)
            return;
        const qreal half = s.width / 2;
        // Where the full colour ends and where the fade ends, from the centre line.
        const qreal core = std::max<qreal>(0, half - 0.5);
        const qreal edge = half + 0.5;
        // A pen thinner than the fade keeps its coverage in a weaker colour.
        const qreal strength = std::min<qreal>(1, s.width);
        const QColor c = s.color;
        // The channels are premultiplied by the scaled alpha: with red 200 and a of 0.5 the vertex
        // gets red 100 and alpha 128. A default Vertex is all zero, which is fully transparent.
        const float a = float(c.alphaF() * strength);
        const Vertex full { 0, 0, uchar(c.red() * a + 0.5f), uchar(c.green() * a + 0.5f), uchar(c.blue() * a + 0.5f),
            uchar(a * 255 + 0.5f) };
        const qreal across[4] = { edge, core, -core, -edge };
        if (s.closed) {
            const int base = int(vertices.size());
            for (int i = 0; i < n; ++i) {
                const QPointF p = s.points[i];
                const QPointF toNext = unit(s.points[(i + 1) % n] - p);
                const QPointF fromPrev = unit(p - s.points[(i + n - 1) % n]);
                const QPointF nNext(-toNext.y(), toNext.x());
                // The normal is the mean of the two segment normals. Dividing by its dot product
                // with the next segment's normal lengthens it at corners, so both offset lines
                // keep their distance. The 0.25 floor caps that lengthening at four times on sharp
                // corners; on a straight run the dot product is 1 and nothing changes.
                QPointF normal = unit(QPointF(-fromPrev.y(), fromPrev.x()) + nNext);
                // Mitred: the offset lines stay parallel to both segments.
                normal /= std::max<qreal>(0.25, QPointF::dotProduct(normal, nNext));
                for (int k = 0; k < 4; ++k)
                    push(p + normal * across[k], k == 1 || k == 2 ? full : Vertex {});
            }
            for (int i = 0; i < n; ++i)
                quads(base + 4 * i, base + 4 * ((i + 1) % n));
            return;
        }
        // An open line, its caps squared off half a pen beyond its ends: at
        // the thin widths drawn here a round cap covers the same pixels.
        for (int i = 0; i + 1 < n; ++i) {
            const QPointF from = s.points[i], to = s.points[i + 1];
            const QPointF along = unit(to - from);
            const QPointF normal(-along.y(), along.x());
            const qreal length = QLineF(from, to).length();
            const qreal at[4] = { -edge, -core, length + core, length + edge };
            const int base = int(vertices.size());
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    push(from + along * at[j] + normal * across[k],
                        (j == 1 || j == 2) && (k == 1 || k == 2) ? full : Vertex {});
            for (int j = 0; j < 3; ++j)
                quads(base + 4 * j, base + 4 * (j + 1));
        }
    }

private:
    static QPointF unit(QPointF v)
    {
        const qreal length = std::hypot(v.x(), v.y());
        // A zero-length vector, from two equal points, gives (1, 0) instead of a division by zero.
        return length > 0 ? v / length : QPointF(1, 0);
    }
    void push(QPointF p, Vertex v)
    {
        v.x = float(p.x());
        v.y = float(p.y());
        vertices.push_back(v);
    }
    // The three quads between two rows of four vertices each.
    void quads(int row, int next)
    {
        for (int k = 0; k < 3; ++k) {
            const auto a = quint16(row + k), b = quint16(row + k + 1);
            const auto c = quint16(next + k), d = quint16(next + k + 1);
            // Each quad becomes the two triangles (a, b, c) and (b, d, c).
            indices.insert(indices.end(), { a, b, c, b, d, c });
        }
    }
};
} // namespace

SketchRadarPainter::SketchRadarPainter(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

SketchRadarPainter::Ring SketchRadarPainter::ring(int k, qreal t, qreal r)
{
    // The three rings are a third of a cycle apart: at t = 0.5, ring 1 has p = 0.5, ring 2 has p =
    // 0.83 and ring 3 has p = 0.16 after wrapping.
    const qreal p = std::fmod(t + (k - 1) * 0.33, 1.0);
    const qreal eased = (p == 0 || p == 1) ? p : 1 - std::pow(1 - p, 3);
    // The ease is cubic ease-out, so the radius grows from 36 towards r - 4 while the opacity
    // falls linearly. For r = 100 and p = 0.5: eased = 0.875, so the radius is 88.5 and the
    // opacity 0.5.
    return { eased * (r - 40) + 36, qBound(0.0, 1 - p, 1.0) };
}

QPainterPath SketchRadarPainter::sketchedCircle(QPointF c, qreal radius, int k)
{
    QPainterPath path;
    for (int i = 0; i <= 36; ++i) {
        const qreal theta = 2 * M_PI * i / 36;
        // The radius wobbles by at most 2.7, and the phase depends on k, so each ring keeps its
        // own shape. The 37 points end at 2π, back at the start.
        const qreal d = radius + 1.6 * std::sin(5 * theta + 1.7 * k) + 1.1 * std::cos(3 * theta - k);
        const QPointF pt(c.x() + d * std::cos(theta), c.y() + d * std::sin(theta));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

QList<SketchRadarPainter::Stroke> SketchRadarPainter::strokes(qreal w, qreal t, const QColor& ink)
{
    QList<Stroke> all;
    // Only the width is used: the radar is drawn in a w x w square from the item's top-left
    // corner.
    const qreal r = w / 2;
    const QPointF c(r, r);
    for (int k = 0; k < 12; ++k) {
        const qreal a = qDegreesToRadians(k * 30.0);
        const QPointF dir(std::cos(a), std::sin(a));
        // Twelve ticks, one every 30 degrees, each running from r - 14 to r - 6 at 18 % of the
        // ink.
        all.append({ QPolygonF { c + dir * (r - 14), c + dir * (r - 6) }, false, 1.4, withOpacity(ink, 0.18) });
    }
    for (int k = 1; k <= 3; ++k) {
        const Ring ringK = ring(k, t, r);
        const QPainterPath path = sketchedCircle(c, ringK.radius, k);
        QPolygonF points;
        // The last point closes the ring on the first.
        for (int i = 0; i + 1 < path.elementCount(); ++i)
            points.append(QPointF(path.elementAt(i).x, path.elementAt(i).y));
        // Each ring is a wide blue stroke under a narrower ink one, both faded by the ring's
        // opacity. The list order is the drawing order, in the painter and in the mesh alike, so
        // the ink lies on top.
        all.append({ points, true, 4.5, withOpacity(kBlue, 0.28 * ringK.opacity) });
        all.append({ points, true, 1.8, withOpacity(ink, 0.55 * ringK.opacity) });
    }
    return all;
}

void SketchRadarPainter::paintStrokes(QPainter* p, const QList<Stroke>& strokes)
{
    p->setRenderHint(QPainter::Antialiasing);
    p->setBrush(Qt::NoBrush);
    for (const Stroke& s : strokes) {
        QPen pen(s.color, s.width);
        if (!s.closed)
            pen.setCapStyle(Qt::RoundCap);
        p->setPen(pen);
        if (s.closed)
            p->drawPolygon(s.points);
        else
            p->drawPolyline(s.points);
    }
}

QSGNode* SketchRadarPainter::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    if (width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    // Here every update paints a whole new texture, which the node owns.
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto* image = static_cast<QSGImageNode*>(old);
        if (!image) {
            image = window()->createImageNode();
            image->setOwnsTexture(true);
        }
        image->setTexture(paintedTexture(this, QImage::Format_ARGB32_Premultiplied, Qt::transparent,
            [this](QPainter* p) { paintStrokes(p, strokes(width(), _progress, _ink)); }));
        image->setRect(boundingRect());
        return image;
    }
    // The cast relies on old having been made by this same branch, meaning the window's graphics
    // API stays the same for the item.
    auto* node = static_cast<QSGGeometryNode*>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto* geometry
            = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0, QSGGeometry::UnsignedShortType);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
    }
    StrokeMesh mesh;
    for (const Stroke& s : strokes(width(), _progress, _ink))
        mesh.add(s);
    QSGGeometry* geometry = node->geometry();
    geometry->allocate(int(mesh.vertices.size()), int(mesh.indices.size()));
    std::copy(mesh.vertices.begin(), mesh.vertices.end(), geometry->vertexDataAsColoredPoint2D());
    std::copy(mesh.indices.begin(), mesh.indices.end(), geometry->indexDataAsUShort());
    // Without the dirty flag the renderer would keep drawing the previous vertices.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

void SketchRadarPainter::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The strokes depend on the width, so only a size change needs a rebuild.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void SketchRadarPainter::setProgress(qreal t)
{
    if (qFuzzyCompare(t, _progress))
        return;
    _progress = t;
    emit progressChanged();
    update();
}

void SketchRadarPainter::setInk(const QColor& c)
{
    if (c == _ink)
        return;
    _ink = c;
    emit inkChanged();
    update();
}

// ---- DeviceAvatarPainter

DeviceAvatarPainter::DeviceAvatarPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &DeviceAvatarPainter::changed, this, [this] { update(); });
}

void DeviceAvatarPainter::paint(QPainter* p)
{
    p->setRenderHint(QPainter::Antialiasing);
    // Painting is shifted by kMargin so that the shadow and the badge, which reach past the
    // avatar's square, stay inside the item.
    p->translate(kMargin, kMargin);
    const qreal s = _size;
    const QRectF circle(0, 0, s, s);
    p->setPen(Qt::NoPen);
    p->setBrush(kInkLight);
    // The hard shadow is a solid disc offset by (2.5, 3), drawn before the circle that covers most
    // of it.
    p->drawEllipse(circle.translated(2.5, 3.0));
    QLinearGradient g(circle.topLeft(), circle.bottomRight());
    g.setColorAt(0, _accent);
    g.setColorAt(1, withOpacity(_accent, 0.8));
    p->setBrush(g);
    p->setPen(QPen(kInkLight, 2));
    p->drawEllipse(circle);
    if (!_showBadge)
        return;
    const qreal b = 0.4 * s;
    // The badge is 40 % of the avatar and reaches 1 past its bottom-right corner: a size of 48
    // gives a 19.2 badge at (29.8, 29.8).
    const QRectF badge(s + 1 - b, s + 1 - b, b, b);
    // Soft shadow: black at 18 %, moved down by 1, blurred over 4.
    const QPointF sc = badge.center() + QPointF(0, 1);
    QRadialGradient shadow(sc, b / 2 + 4);
    shadow.setColorAt(0, withOpacity(Qt::black, 0.18));
    // The shadow keeps 18 % out to 2 inside the badge's edge, then fades to nothing 4 beyond it.
    // For b = 19.2 the gradient radius is 13.6 and this stop falls at 7.6 / 13.6, about 0.56.
    shadow.setColorAt((b / 2 - 2) / (b / 2 + 4), withOpacity(Qt::black, 0.18));
    shadow.setColorAt(1, withOpacity(Qt::black, 0));
    p->setPen(Qt::NoPen);
    p->setBrush(shadow);
    p->drawEllipse(sc, b / 2 + 4, b / 2 + 4);
    p->setBrush(_badgeColor);
    p->setPen(QPen(Qt::white, 1.5));
    p->drawEllipse(badge);
}

void DeviceAvatarPainter::setAvatarSize(qreal s)
{
    if (qFuzzyCompare(s, _size))
        return;
    _size = s;
    emit changed();
}

void DeviceAvatarPainter::setAccent(const QColor& c)
{
    if (c == _accent)
        return;
    _accent = c;
    emit changed();
}

void DeviceAvatarPainter::setShowBadge(bool b)
{
    if (b == _showBadge)
        return;
    _showBadge = b;
    emit changed();
}

void DeviceAvatarPainter::setBadgeColor(const QColor& c)
{
    if (c == _badgeColor)
        return;
    _badgeColor = c;
    emit changed();
}

// ---- BounceCurve

qreal BounceCurve::value(qreal t, bool forward)
{
    // Values outside (0, 1) are clamped, so both ends land exactly on 0 or 1 in either direction.
    if (t <= 0 || t >= 1)
        return qBound(0.0, t, 1.0);
    // This is the ease-out quadratic: t = 0.5 gives 0.75.
    if (forward)
        return 1 - (1 - t) * (1 - t);
    // The standard ease-out-back cubic (0.175, 0.885) (0.32, 1.275): a slight overshoot.
    static const QEasingCurve back = [] {
        // The curve is built once, on the first reverse call, and then shared by all later calls.
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.175, 0.885), QPointF(0.32, 1.275), QPointF(1, 1));
        return c;
    }();
    return back.valueForProgress(t);
}

} // namespace flurbeam
