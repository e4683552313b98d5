/*
 * Holds the edge dock's sizing and colour rules, a painter for the blurred glow beside each
 * segment, and the drag state that turns hovering and dropping on a device into hover and drop
 * signals. The painter draws two blurred ovals centred on the window edge into a float alpha
 * buffer, then tints it with the colour. It caches the picture until the size, colour, active
 * state or direction changes. Its implicit size is the segment plus the blur padding, so callers
 * set the segment size and the item grows to fit the glow.
 */
#include "widgets/portal/edge_portal_dock_style.h"

#include "services/support/shown_name.h"
#include "widgets/device_avatar_style.h"

#include <QJSValue>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <vector>

namespace flurbeam {

int EdgePortalDockStyle::segmentCount(int deviceCount)
{
    // Never more than kMaxSegments, and negative counts give 0.
    return std::clamp(deviceCount, 0, kMaxSegments);
}

qreal EdgePortalDockStyle::segmentHeight(int deviceCount)
{
    // Each segment gets shorter as segments are added: 280 for one, 180 for two, 130 for three,
    // 105 for four or more, and 0 for none.
    switch (segmentCount(deviceCount)) {
    case 0:
        return 0;
    case 1:
        return 280;
    case 2:
        return 180;
    case 3:
        return 130;
    default:
        return 105;
    }
}

qreal EdgePortalDockStyle::segmentWidth(bool active, qreal pulse)
{
    // With pulse from 0 to 1, an inactive segment breathes from 72 to 86 wide. An active one stays
    // at kActiveWidth.
    return active ? kActiveWidth : 72 + 14 * pulse;
}

qreal EdgePortalDockStyle::glowStrength(bool active, qreal pulse)
{
    // Inactive glow goes from 0.22 to 0.38 with pulse, and active glow stays at 0.75.
    return active ? 0.75 : 0.22 + 0.16 * pulse;
}

QColor EdgePortalDockStyle::accentColor(const QString& deviceName)
{
    return DeviceAvatarStyle::accentColor(deviceName);
}

QString EdgePortalDockStyle::iconFor(const QString& deviceType)
{
    // The lower-cased substring tests run in this order, so a type naming both windows and linux
    // gets the windows icon. Unknown types get the phone icon.
    const QString t = deviceType.toLower();
    if (t.contains(QLatin1String("windows")))
        return QStringLiteral("laptop_windows");
    if (t.contains(QLatin1String("mac")) || t.contains(QLatin1String("ios")) || t.contains(QLatin1String("apple")))
        return QStringLiteral("apple");
    if (t.contains(QLatin1String("linux")))
        return QStringLiteral("terminal");
    if (t.contains(QLatin1String("android")))
        return QStringLiteral("android");
    return QStringLiteral("smartphone");
}

QUrl EdgePortalDockStyle::iconUrl(const QString& deviceType)
{
    // For example, "Android" maps to icons/android.svg under the module's resource path.
    return QUrl(QStringLiteral("qrc:/qt-project.org/imports/Flurbeam/Ui/icons/") + iconFor(deviceType)
        + QStringLiteral(".svg"));
}

QString EdgePortalDockStyle::segmentLabel(const QString& deviceName)
{
    // A peer's name as the device card shows it: no control characters, no
    // direction overrides reordering it, its own direction kept.
    return shownPeerName(deviceName).toUpper();
}

qreal EdgePortalDockStyle::easedPulse(qreal t)
{
    // Cubic ease-in-out on a clamped t. A t of 0.25 gives 0.0625, 0.5 gives 0.5, and 0.75 gives 1
    // - 0.125 / 2 = 0.9375.
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

AuraOval FeatheredEdgeAuraPainter::outerOval(bool active)
{
    return { 2.0, 0.92, active ? 0.7 : 0.45, active ? 46.0 : 28.0 };
}

AuraOval FeatheredEdgeAuraPainter::innerOval(bool active)
{
    return { 1.25, 0.65, active ? 0.9 : 0.6, active ? 22.0 : 14.0 };
}

FeatheredEdgeAuraPainter::FeatheredEdgeAuraPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Sets the implicit size from the default segment size and padding right away.
    resize();
}

void FeatheredEdgeAuraPainter::setColor(const QColor& c)
{
    if (c == _color)
        return;
    _color = c;
    emit changed();
    update();
}

void FeatheredEdgeAuraPainter::setStrength(qreal s)
{
    if (qFuzzyCompare(s, _strength))
        return;
    _strength = s;
    // Applied as opacity by the scene graph: no new picture.
    setOpacity(std::clamp(s, 0.0, 1.0));
    emit changed();
}

void FeatheredEdgeAuraPainter::setActive(bool a)
{
    if (a == _active)
        return;
    _active = a;
    // The active state changes the padding, so the item is resized, and resize also repaints.
    resize();
}

void FeatheredEdgeAuraPainter::setRtl(bool r)
{
    if (r == _rtl)
        return;
    _rtl = r;
    // Direction moves the glow to the other side, so the cached picture is rebuilt at the next
    // paint.
    emit changed();
    update();
}

namespace {

// Three box blurs approximate a Gaussian of the given sigma (on the alpha
// channel of a premultiplied single-colour picture, which is all that changes).
void boxBlurAlpha(std::vector<float>& a, int w, int h, int radius)
{
    // A radius below 1 would be a one-pixel box, which changes nothing.
    if (radius < 1)
        return;
    std::vector<float> tmp(a.size());
    // A running sum over a window of 2r+1 samples. Samples past the edges count as 0, so the blur
    // fades out toward the borders.
    const float norm = 1.0f / float(2 * radius + 1);
    for (int y = 0; y < h; ++y) {
        float sum = 0;
        const float* row = &a[size_t(y) * w];
        // Primes the sum with samples 0 to radius, which is the window for x = 0.
        for (int x = 0; x <= radius && x < w; ++x)
            sum += row[x];
        for (int x = 0; x < w; ++x) {
            tmp[size_t(y) * w + x] = sum * norm;
            const int add = x + radius + 1, sub = x - radius;
            // Slides the window one step: the sample entering at x+r+1 is added and the one
            // leaving at x-r is dropped.
            sum += (add < w ? row[add] : 0.f) - (sub >= 0 ? row[sub] : 0.f);
        }
    }
    // The second pass runs vertically over tmp back into a, so the blur is done as two
    // one-dimensional passes.
    for (int x = 0; x < w; ++x) {
        float sum = 0;
        for (int y = 0; y <= radius && y < h; ++y)
            sum += tmp[size_t(y) * w + x];
        for (int y = 0; y < h; ++y) {
            a[size_t(y) * w + x] = sum * norm;
            const int add = y + radius + 1, sub = y - radius;
            sum += (add < h ? tmp[size_t(add) * w + x] : 0.f) - (sub >= 0 ? tmp[size_t(sub) * w + x] : 0.f);
        }
    }
}

void gaussianAlpha(std::vector<float>& a, int w, int h, qreal sigma)
{
    // Box sizes for three passes (the usual ideal-average formula).
    const double wIdeal = std::sqrt(12 * sigma * sigma / 3 + 1);
    // wl is the largest odd width not above wIdeal, and wu is the next odd width. For sigma 14:
    // wIdeal = sqrt(785) ≈ 28.02, so wl = 27 and wu = 29. mIdeal = (2352 - 2187 - 324 - 9) / -112
    // = 1.5, so m = 2, giving two passes of radius 13 and one of radius 14.
    int wl = int(std::floor(wIdeal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3 * wl * wl - 4 * 3 * wl - 3 * 3) / (-4 * wl - 4);
    const int m = int(std::round(mIdeal));
    for (int i = 0; i < 3; ++i)
        boxBlurAlpha(a, w, h, ((i < m ? wl : wu) - 1) / 2);
}

void addOval(std::vector<float>& a, int w, int h, QRectF oval, qreal opacity, qreal sigma)
{
    // The oval is drawn antialiased into an 8-bit alpha mask, then turned into floats from 0 to 1
    // for blurring.
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 255));
        p.drawEllipse(oval);
    }
    std::vector<float> layer(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            layer[size_t(y) * w + x] = row[x] / 255.f;
    }
    gaussianAlpha(layer, w, h, sigma);
    // Source-over of this oval on what is there.
    for (size_t i = 0; i < a.size(); ++i) {
        const float src = layer[i] * float(opacity);
        // For example, a layer value of 0.5 at opacity 1 over 0.4 gives 0.5 + 0.4 × 0.5 = 0.7.
        a[i] = src + a[i] * (1 - src);
    }
}

} // namespace

int FeatheredEdgeAuraPainter::padding(bool active)
{
    // Three sigmas of the outer oval's blur, rounded up, so the visible blur tail fits inside the
    // padding.
    return int(std::ceil(3 * outerOval(active).sigma));
}

QImage FeatheredEdgeAuraPainter::renderAura(int w, int h, const QColor& color, bool active, bool rtl)
{
    if (w < 1 || h < 1)
        return {};
    // The canvas reaches `pad` beyond the segment on every side, also beyond
    // the window edge, where half of each oval lies: the blur must see it.
    const int pad = padding(active);
    const int cw = w + 2 * pad, ch = h + 2 * pad;
    std::vector<float> alpha(size_t(cw) * ch, 0.f);
    // edgeX is the window edge on the canvas: the segment's right side, or its left side in
    // right-to-left.
    const qreal edgeX = pad + (rtl ? 0 : w);
    for (const AuraOval& o : { outerOval(active), innerOval(active) }) {
        // Each oval is sized as a multiple of the segment and centred on it vertically.
        const qreal ow = o.widthFactor * w, oh = o.heightFactor * h;
        addOval(alpha, cw, ch, QRectF(edgeX - ow / 2, pad + h / 2.0 - oh / 2, ow, oh), o.opacity, o.sigma);
    }
    // Keep all but the part beyond the window edge.
    const int x0 = rtl ? pad : 0;
    // The picture is the segment plus one padding wide. Padding stays on the three inner sides,
    // and in right-to-left x0 skips the left padding that lies beyond the edge.
    QImage out(w + pad, ch, QImage::Format_ARGB32_Premultiplied);
    const float r = color.redF(), g = color.greenF(), b = color.blueF(), ca = color.alphaF();
    for (int y = 0; y < ch; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // The alpha is scaled by the colour's own alpha, and the channels are stored
            // premultiplied, as the format requires.
            const float a = std::clamp(alpha[size_t(y) * cw + x0 + x] * ca, 0.f, 1.f);
            row[x]
                = qRgba(int(r * a * 255 + 0.5f), int(g * a * 255 + 0.5f), int(b * a * 255 + 0.5f), int(a * 255 + 0.5f));
        }
    }
    return out;
}

void FeatheredEdgeAuraPainter::setSegmentWidth(qreal w)
{
    if (qFuzzyCompare(w, _segmentWidth))
        return;
    _segmentWidth = w;
    resize();
}

void FeatheredEdgeAuraPainter::setSegmentHeight(qreal h)
{
    if (qFuzzyCompare(h, _segmentHeight))
        return;
    _segmentHeight = h;
    resize();
}

void FeatheredEdgeAuraPainter::resize()
{
    const int pad = padding(_active);
    // Width gets one padding and height two, matching the picture renderAura returns.
    setImplicitSize(std::ceil(_segmentWidth) + pad, std::ceil(_segmentHeight) + 2 * pad);
    emit changed();
    update();
}

void FeatheredEdgeAuraPainter::paint(QPainter* painter)
{
    const int w = int(std::ceil(_segmentWidth)), h = int(std::ceil(_segmentHeight));
    // The key holds every input of renderAura, so the costly blur reruns only when one of them
    // changes. _renders counts the reruns.
    const QString key = QStringLiteral("%1x%2 %3 %4 %5").arg(w).arg(h).arg(_color.rgba()).arg(_active).arg(_rtl);
    if (key != _cacheKey) {
        _cache = renderAura(w, h, _color, _active, _rtl);
        _cacheKey = key;
        ++_renders;
        emit changed();
    }
    // The cached picture is stretched to the item's current size, which may differ from its
    // implicit size.
    painter->drawImage(QRectF(0, 0, width(), height()), _cache);
}

QString EdgePortalDockState::idOf(const QVariant& device)
{
    QVariant v = device;
    // JS values are unwrapped first, so both QObjects and JS objects from QML yield their id
    // property.
    if (v.canConvert<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    if (auto* obj = v.value<QObject*>())
        return obj->property("id").toString();
    return v.toMap().value(QStringLiteral("id")).toString();
}

void EdgePortalDockState::dragEntered(const QVariant& device, const QString& fileName)
{
    const QString id = idOf(device);
    // Entering the device already hovered is ignored, but an empty id always goes through.
    if (id == _hoveredId && !id.isEmpty())
        return;
    _hoveredId = id;
    emit hoveredIdChanged();
    // Hover for a device always carries 1.0 and 0.5, while the leave and drop paths send 0 for
    // both.
    emit hover(device, 1.0, 0.5, fileName);
}

void EdgePortalDockState::dragLeft(const QVariant& device)
{
    // A leave is ignored unless it comes from the device now hovered, so a late leave from an
    // earlier device cannot clear a newer hover.
    if (_hoveredId.isEmpty() || idOf(device) != _hoveredId)
        return;
    _hoveredId.clear();
    emit hoveredIdChanged();
    emit hover(QVariant(), 0, 0, QString());
}

void EdgePortalDockState::dropped(const QVariant& device, const QVariant& files, const QString& fileName)
{
    // A drop always clears the hover first, even when nothing was hovered, and only then emits
    // drop.
    _hoveredId.clear();
    emit hoveredIdChanged();
    emit hover(QVariant(), 0, 0, QString());
    emit drop(device, files, fileName);
}

} // namespace flurbeam
