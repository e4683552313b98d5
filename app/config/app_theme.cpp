#include "config/app_theme.h"

#include "engine/logger.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace flurbeam {

namespace {
const Logger log("AppTheme");

bool isPopup(const QObject* obj)
{
    return obj && obj->inherits("QQuickPopup");
}

// The next object up whose scope an object takes.
QObject* scopeParent(const QObject* obj)
{
    if (auto* item = qobject_cast<const QQuickItem*>(obj)) {
        // A popup's item is placed in the window's overlay; its scope is the
        // one the popup was declared in (or set on it by whoever opened it).
        QQuickItem* up = item->parentItem();
        if (up && !(up->inherits("QQuickOverlay") && isPopup(obj->parent())))
            return up;
    }
    return obj->parent();
}

QColor argb(quint32 v)
{
    return QColor::fromRgba(v);
}

QColor withOpacity(QColor c, qreal opacity)
{
    c.setAlphaF(float(opacity));
    return c;
}

TextStyle makeStyle(const QString& family, qreal size, int weight, QColor color, qreal letterSpacing, qreal height)
{
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.color = color;
    s.letterSpacing = letterSpacing;
    s.lineHeight = height > 0 ? size * height : 0;
    s.font.setFamilies({ family });
    // Sizes are logical pixels; QFont takes whole pixels only, points keep the fraction (96 dpi).
    s.font.setPointSizeF(size * 72.0 / 96.0);
    s.font.setWeight(QFont::Weight(weight));
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return s;
}
} // namespace

ThemeData::ThemeData(bool dark, bool rtl)
    : isDark(dark)
    , isRTL(rtl)
{
    fontFamily = rtl ? QStringLiteral("Cairo") : QStringLiteral("Outfit");
    primary = argb(0xFF2B50EC);
    primaryLight = argb(0xFF3B66FF);
    primaryGradientEnd = argb(0xFF3E68FF);
    success = argb(0xFF159960);
    successGradientEnd = argb(0xFF1DB574);
    warning = argb(0xFFE68A00);
    danger = argb(0xFFE04F3E);
    airCyan = argb(0xFF00B8D9);
    portalAmber = argb(0xFFFFB800);
    primaryText = dark ? argb(0xFF5B7BFF) : primary;

    seed = primary;
    secondary = airCyan;
    schemeSurface = dark ? argb(0xFF171B24) : argb(0xFFFFFDF8);

    background = dark ? argb(0xFF0D0F14) : argb(0xFFFAF6EE);
    ink = dark ? argb(0xFFEAE3D5) : argb(0xFF1A1917);
    textPrimary = dark ? argb(0xFFF3F5F8) : argb(0xFF1A1917);
    textSecondary = dark ? argb(0xFFA8B0C2) : argb(0xFF5C5852);
    themeTextSecondary = dark ? argb(0xFF9BA3B4) : argb(0xFF5C5852);
    surface = dark ? argb(0xFF1E232E) : argb(0xFFFFFDF8);
    subtleBorder = dark ? withOpacity(Qt::white, 0.14) : withOpacity(Qt::black, 0.08);
    subtleFill = dark ? withOpacity(Qt::white, 0.07) : withOpacity(Qt::black, 0.04);

    cardColor = schemeSurface;
    cardOutline = dark ? withOpacity(Qt::white, 0.08) : withOpacity(argb(0xFF9E9E9E), 0.08);
    cardRadius = 24;
    cardElevation = 0;
    buttonBackground = primary;
    buttonForeground = Qt::white;
    buttonPaddingHorizontal = 32;
    buttonPaddingVertical = 16;
    buttonRadius = 16;
    buttonElevation = 0;
    buttonLabel = makeStyle(fontFamily, 15, 700, buttonForeground, 0, 0);

    const bool cairo = rtl;
    headline = makeStyle(fontFamily, 30, 700, textPrimary, cairo ? 0 : -0.5, cairo ? 1.3 : 1.2);
    titleLarge = makeStyle(fontFamily, 20, 700, textPrimary, cairo ? 0 : -0.2, cairo ? 1.35 : 1.25);
    titleMedium = makeStyle(fontFamily, 16, 600, textPrimary, 0, cairo ? 1.35 : 1.25);
    bodyLarge = makeStyle(fontFamily, 15, 400, textPrimary, 0, cairo ? 1.4 : 1.3);
    bodyMedium = makeStyle(fontFamily, 13.5, 400, themeTextSecondary, 0, cairo ? 1.4 : 1.3);
    bodySmall = makeStyle(fontFamily, 11.5, 400, themeTextSecondary, 0, cairo ? 1.35 : 1.2);
    label = makeStyle(fontFamily, 12, 800, primaryText, cairo ? 0 : 1.0, 0);
    pageTransition = QStringLiteral("horizontalSlide");
}

QColor ThemeData::resolve(const QVariant& colour) const
{
    if (colour.typeId() == QMetaType::QString) {
        const QVariant named = property(colour.toString().toLatin1().constData());
        if (named.typeId() == QMetaType::QColor)
            return named.value<QColor>();
        log(QStringLiteral("unknown theme colour ") + colour.toString());
        return textPrimary;
    }
    const QColor fixed = colour.value<QColor>();
    return fixed.isValid() ? fixed : textPrimary; // never black by accident
}

namespace {

// The themes are statics that QML reaches through invokables, whose returned
// objects it would otherwise collect and delete.
bool keepFromCollector(ThemeData& a, ThemeData& b)
{
    QQmlEngine::setObjectOwnership(&a, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(&b, QQmlEngine::CppOwnership);
    return true;
}

} // namespace

ThemeData* AppTheme::lightTheme(bool isRTL)
{
    static ThemeData ltr(false, false), rtl(false, true);
    [[maybe_unused]] static const bool kept = keepFromCollector(ltr, rtl);
    return isRTL ? &rtl : &ltr;
}

ThemeData* AppTheme::darkTheme(bool isRTL)
{
    static ThemeData ltr(true, false), rtl(true, true);
    [[maybe_unused]] static const bool kept = keepFromCollector(ltr, rtl);
    return isRTL ? &rtl : &ltr;
}

ThemeData* AppTheme::of(const QObject* context)
{
    for (auto* obj = const_cast<QObject*>(context); obj; obj = scopeParent(obj))
        if (auto* att = qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(obj, false)))
            return att->theme();
    return lightTheme(false);
}

AppThemeAttached* AppTheme::qmlAttachedProperties(QObject* object)
{
    return new AppThemeAttached(object);
}

// ---- InheritedScope

InheritedScope::InheritedScope(QObject* owner)
    : QObject(owner)
    , _owner(owner)
{
    if (auto* item = qobject_cast<QQuickItem*>(owner)) {
        // A subtree that enters a window gets windowChanged on every item, so
        // items built before they were placed (loaders, repeaters) pick up
        // the scope they end up in.
        connect(item, &QQuickItem::parentChanged, this, [this] { resolve(); });
        connect(item, &QQuickItem::windowChanged, this, [this] { resolve(); });
    }
}

void InheritedScope::setExplicit(bool on)
{
    _explicit = on;
}

void InheritedScope::resolve()
{
    if (_explicit)
        return;
    QObject* obj = _owner;
    while (obj) {
        obj = scopeParent(obj);
        if (!obj)
            break;
        if (InheritedScope* s = scopeOf(obj); s && s->_explicit) {
            inheritFrom(s);
            return;
        }
    }
    inheritFrom(nullptr);
}

void InheritedScope::propagate()
{
    // Each scope's change signal runs bindings, and a binding may delete or
    // create the very items being walked (a layer whose effect changes
    // deletes its effect item at once; a repeater makes new rows). So the
    // walk holds items by QPointer, lists an item's children only after its
    // own scope has emitted, and stops when this scope itself went with them.
    // Items made meanwhile resolve their own scope when they are placed.
    const QPointer<InheritedScope> self(this);
    std::vector<QPointer<QObject>> pending;
    if (_owner)
        pushBelow(_owner, pending);
    while (!pending.empty()) {
        const QPointer<QObject> obj = pending.back();
        pending.pop_back();
        if (!obj)
            continue;
        if (InheritedScope* s = scopeOf(obj)) {
            if (s->_explicit)
                continue; // its own subtree keeps its own value
            s->resolve();
            if (!self)
                return;
            if (!obj)
                continue;
        }
        pushBelow(obj, pending);
    }
}

void InheritedScope::pushBelow(QObject* obj, std::vector<QPointer<QObject>>& pending)
{
    // Pushed in reverse, so that the walk takes them in their order.
    const auto first = pending.size();
    if (auto* item = qobject_cast<QQuickItem*>(obj)) {
        for (QQuickItem* child : item->childItems())
            pending.emplace_back(child);
        // A popup declared here draws under the window's overlay, not under this item.
        for (QObject* child : item->children())
            if (isPopup(child))
                pending.emplace_back(child);
    } else if (isPopup(obj)) {
        for (QObject* child : obj->children())
            if (child->inherits("QQuickPopupItem"))
                pending.emplace_back(child);
    }
    std::reverse(pending.begin() + qsizetype(first), pending.end());
}

// ---- AppThemeAttached

AppThemeAttached::AppThemeAttached(QObject* owner)
    : InheritedScope(owner)
    , _theme(AppTheme::lightTheme(false))
{
    resolve();
}

void AppThemeAttached::setTheme(ThemeData* theme)
{
    setExplicit(theme != nullptr);
    // The change signal's listeners may delete the item and this scope with it.
    const QPointer<AppThemeAttached> self(this);
    if (theme)
        assign(theme);
    else
        resolve();
    if (self)
        propagate();
}

void AppThemeAttached::resetTheme()
{
    setTheme(nullptr);
}

InheritedScope* AppThemeAttached::scopeOf(QObject* obj) const
{
    return qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(obj, false));
}

void AppThemeAttached::inheritFrom(InheritedScope* from)
{
    auto* scope = static_cast<AppThemeAttached*>(from);
    assign(scope ? scope->theme() : AppTheme::lightTheme(false));
}

void AppThemeAttached::assign(ThemeData* theme)
{
    if (_theme == theme)
        return;
    _theme = theme;
    emit themeChanged();
}

} // namespace flurbeam
