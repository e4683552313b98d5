#pragma once

// The contrast of what a window draws, read from its pixels: every visible text,
// icon glyph and small SVG icon is measured against what is drawn behind it (the
// window grabbed once as it is and once with those items hidden), as the WCAG
// ratio of the two colours where they differ most. Include only where Qt Quick
// is linked.
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace flurbeam::test {

namespace contrast {

inline double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double ratio(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Colours the design gives for texts and icons whatever lies behind them (the
// meaning colours, the file kinds' colours, the dark theme's label blue, and the
// primary blue on light ground): these are held to kFixedFloor only, and each
// shortfall is listed. So are the colour pairs the caller gives (a white label
// on a gradient the design fixes).
inline const QSet<QRgb>& fixedColours()
{
    static const QSet<QRgb> s { 0xFF159960, 0xFFE68A00, 0xFFE04F3E, 0xFF00B8D9, 0xFFFF9500, 0xFFAF52DE, 0xFFFF2D55,
        0xFF007AFF, 0xFFFF4081, 0xFFFF9800, 0xFFFF5252, 0xFF673AB7, 0xFF448AFF, 0xFF5B7BFF };
    return s;
}
constexpr double kFixedFloor = 1.5;
constexpr QRgb kPrimaryBlue = 0xFF2B50EC;

struct Mark {
    QQuickItem* item;
    qreal opacity;
};

inline qreal seenOpacity(const QQuickItem* item)
{
    qreal o = 1;
    for (; item; item = item->parentItem())
        o *= item->opacity();
    return o;
}

inline bool isIconFont(const QQuickItem* item)
{
    return item->property("font").value<QFont>().family() == QLatin1String("Material Icons");
}

inline bool measured(const QQuickItem* item)
{
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput"))
        return !item->property("text").toString().trimmed().isEmpty();
    if (item->inherits("QQuickImage")) {
        const QString source = item->property("source").toUrl().toString();
        return source.endsWith(QLatin1String(".svg")) && item->width() <= 48 && item->height() <= 48;
    }
    return false;
}

inline void collect(QQuickItem* item, QList<Mark>& out)
{
    if (!item->isVisible() || item->opacity() < 0.05)
        return;
    if (measured(item))
        out << Mark { item, item->opacity() };
    for (QQuickItem* child : item->childItems())
        collect(child, out);
}

// Where a text draws: its lines within its box (a full-width label with short text
// would otherwise take in whatever lies beside its words).
inline QRectF drawnRect(const QQuickItem* item)
{
    QRectF r(0, 0, item->width(), item->height());
    if (!item->inherits("QQuickText"))
        return r;
    const qreal cw = std::min(item->property("contentWidth").toReal(), r.width());
    const qreal ch = std::min(item->property("contentHeight").toReal(), r.height());
    const int h = item->property("effectiveHorizontalAlignment").toInt();
    const int v = item->property("verticalAlignment").toInt();
    const qreal x = h & Qt::AlignRight ? r.width() - cw : h & Qt::AlignHCenter ? (r.width() - cw) / 2 : 0;
    const qreal y = v & Qt::AlignBottom ? r.height() - ch : v & Qt::AlignVCenter ? (r.height() - ch) / 2 : 0;
    return QRectF(x, y, cw, ch).adjusted(-2, -2, 2, 2);
}

inline QString describe(const QQuickItem* item)
{
    QString text = item->property("text").toString();
    if (text.isEmpty())
        text = item->property("source").toUrl().fileName();
    text = text.left(40).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString path;
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (!up->objectName().isEmpty()) {
            path = up->objectName();
            break;
        }
    return QStringLiteral("\"%1\"%2").arg(text, path.isEmpty() ? QString() : QStringLiteral(" in ") + path);
}

// A colour pair the design fixes: `ink` (a text's or icon's colour) on a fill
// running from `from` to `to` (a gradient's two ends, or one colour twice);
// some the design gives for an icon only.
struct GivenPair {
    QRgb ink;
    QRgb from;
    QRgb to;
    bool iconOnly = false;
};

// The device avatars' white icons: on the name's accent (a gradient to the accent
// at 80 % over the card, light or dark) and on the platform badges' colours.
inline QList<GivenPair> avatarPairs()
{
    const auto over = [](QRgb c, QRgb ground) {
        return qRgb((qRed(c) * 8 + qRed(ground) * 2) / 10, (qGreen(c) * 8 + qGreen(ground) * 2) / 10,
            (qBlue(c) * 8 + qBlue(ground) * 2) / 10);
    };
    QList<GivenPair> pairs;
    for (const QRgb accent :
        { 0xFF007AFFu, 0xFF34C759u, 0xFFAF52DEu, 0xFFFF9500u, 0xFFFF2D55u, 0xFF00C7BEu, 0xFF5856D6u })
        for (const QRgb card : { 0xFFFFFFFFu, 0xFF000000u })
            pairs << GivenPair { 0xFFFFFFFF, accent, over(accent, card), true };
    for (const QRgb badge : { 0xFF0078D4u, 0xFF1F1F24u, 0xFF3DDC84u, 0xFFE95420u, 0xFF6B7280u })
        pairs << GivenPair { 0xFFFFFFFF, badge, badge, true };
    return pairs;
}

inline int distance(QRgb a, QRgb b)
{
    return std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
}

// The colour nearest to c on the way from `from` to `to`, within `slack` of c.
inline bool onTheWay(QRgb c, QRgb from, QRgb to, int slack)
{
    const double d[3]
        = { double(qRed(to) - qRed(from)), double(qGreen(to) - qGreen(from)), double(qBlue(to) - qBlue(from)) };
    const double v[3]
        = { double(qRed(c) - qRed(from)), double(qGreen(c) - qGreen(from)), double(qBlue(c) - qBlue(from)) };
    const double len = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = len > 0 ? std::clamp((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len, 0.0, 1.0) : 0.0;
    double worst = 0;
    for (int i = 0; i < 3; ++i)
        worst = std::max(worst, std::abs(v[i] - t * d[i]));
    return worst <= slack;
}

// A text or icon in `inkSeen` (its declared colour, else its drawn one) over `under`.
inline bool isGivenPair(const QList<GivenPair>& pairs, QRgb inkSeen, QRgb under, bool icon)
{
    for (const GivenPair& p : pairs)
        if ((icon || !p.iconOnly) && distance(inkSeen, p.ink) <= 24 && onTheWay(under, p.from, p.to, 16))
            return true;
    return false;
}

// Where a popup is open, only what it shows is read: the screen behind is dimmed on purpose.
inline QQuickItem* scopeOf(QQuickWindow* window)
{
    for (QQuickItem* child : window->contentItem()->childItems())
        if (child->inherits("QQuickOverlay"))
            for (QQuickItem* popup : child->childItems())
                if (popup->isVisible() && popup->inherits("QQuickPopupItem"))
                    return child;
    return window->contentItem();
}
} // namespace contrast

// One line for each text or icon below its ratio: 3:1 for icons and large text
// (24 px, or 18.7 px bold), 4.5:1 for other text; the design's own colours need
// only kFixedFloor, and so do the colour pairs the caller gives; their shortfalls
// go to `fixedBelow` when it is given.
inline QStringList contrastFailures(
    QQuickWindow* window, QStringList* fixedBelow = nullptr, const QList<contrast::GivenPair>& givenPairs = {})
{
    using namespace contrast;
    QList<Mark> marks;
    QQuickItem* scope = scopeOf(window);
    collect(scope, marks);
    if (scope == window->contentItem())
        marks.erase(std::remove_if(marks.begin(), marks.end(),
                        [&](const Mark& m) {
                            for (QQuickItem* up = m.item; up; up = up->parentItem())
                                if (up->inherits("QQuickOverlay"))
                                    return true;
                            return false;
                        }),
            marks.end());
    const QImage full = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    for (const Mark& m : marks)
        m.item->setOpacity(0);
    const QImage behind = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    for (const Mark& m : marks)
        m.item->setOpacity(m.opacity);
    window->update();
    if (full.size() != behind.size())
        return { QStringLiteral("the two pictures differ in size") };

    QStringList failures;
    const qreal dpr = full.devicePixelRatio();
    for (const Mark& m : marks) {
        QQuickItem* item = m.item;
        if (seenOpacity(item) < 0.05)
            continue;
        const QRectF scene = item->mapRectToScene(drawnRect(item));
        const QRect area = QRectF(scene.topLeft() * dpr, scene.size() * dpr).toAlignedRect().intersected(full.rect());
        double best = 0;
        QRgb ink = 0, under = 0;
        int differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(full.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(behind.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                const int d = std::max({ std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                    std::abs(qBlue(a[x]) - qBlue(b[x])) });
                if (d < 12)
                    continue;
                ++differing;
                const double r = ratio(a[x], b[x]);
                if (r > best)
                    best = r, ink = a[x], under = b[x];
            }
        }
        if (differing < 4)
            continue; // drawn nowhere: hidden behind something, clipped away or scrolled out
        const bool icon = item->inherits("QQuickImage") || isIconFont(item);
        const QFont font = item->property("font").value<QFont>();
        const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        const bool large = px >= 24 || (px >= 18.66 && font.weight() >= QFont::Bold);
        double needed = icon || large ? 3.0 : 4.5;
        const QColor declared = item->property("color").value<QColor>();
        const QRgb given = declared.isValid() ? declared.rgb() | 0xFF000000u : 0;
        const bool fixed = fixedColours().contains(given) || (given == kPrimaryBlue && luminance(under) > 0.5)
            || isGivenPair(givenPairs, given ? given : ink, under, icon);
        const QString line = QStringLiteral("%1: %2:1 (%3 on %4), needs %5:1")
                                 .arg(describe(item))
                                 .arg(best, 0, 'f', 2)
                                 .arg(QColor(ink).name(), QColor(under).name())
                                 .arg(needed, 0, 'f', 1);
        if (fixed && best < needed) {
            if (fixedBelow)
                *fixedBelow << line + QStringLiteral(" [") + declared.name() + QStringLiteral(" given]");
            needed = kFixedFloor;
        }
        if (best < needed)
            failures << line;
    }
    return failures;
}

} // namespace flurbeam::test
