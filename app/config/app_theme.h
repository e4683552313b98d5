#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQuickItem;

namespace flurbeam {

// One text style of the theme. lineHeight is in logical pixels (size times
// the line-height factor); 0 keeps the font's natural line height.
struct TextStyle {
    Q_GADGET
    Q_PROPERTY(QFont font MEMBER font CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(qreal size MEMBER size CONSTANT)
    Q_PROPERTY(int weight MEMBER weight CONSTANT)
    Q_PROPERTY(qreal letterSpacing MEMBER letterSpacing CONSTANT)
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight CONSTANT)
    QML_ANONYMOUS
public:
    QFont font;
    QColor color;
    qreal size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    qreal lineHeight = 0;
};

// The values of one theme (light or dark, Outfit or Cairo). Immutable; the
// four combinations live for the whole process.
class ThemeData : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isDark MEMBER isDark CONSTANT)
    Q_PROPERTY(bool isRTL MEMBER isRTL CONSTANT)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily CONSTANT)
    // Meaning colours, the same in both themes.
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor primaryLight MEMBER primaryLight CONSTANT)
    Q_PROPERTY(QColor primaryGradientEnd MEMBER primaryGradientEnd CONSTANT)
    Q_PROPERTY(QColor success MEMBER success CONSTANT)
    Q_PROPERTY(QColor successGradientEnd MEMBER successGradientEnd CONSTANT)
    Q_PROPERTY(QColor warning MEMBER warning CONSTANT)
    Q_PROPERTY(QColor danger MEMBER danger CONSTANT)
    Q_PROPERTY(QColor airCyan MEMBER airCyan CONSTANT)
    Q_PROPERTY(QColor portalAmber MEMBER portalAmber CONSTANT)
    // The blue of texts and icons: the primary, lighter in the dark theme (the label style's).
    Q_PROPERTY(QColor primaryText MEMBER primaryText CONSTANT)
    // Colour scheme.
    Q_PROPERTY(QColor seed MEMBER seed CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor schemeSurface MEMBER schemeSurface CONSTANT)
    // Neutrals.
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor ink MEMBER ink CONSTANT)
    Q_PROPERTY(QColor textPrimary MEMBER textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary MEMBER textSecondary CONSTANT)
    Q_PROPERTY(QColor themeTextSecondary MEMBER themeTextSecondary CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor subtleBorder MEMBER subtleBorder CONSTANT)
    Q_PROPERTY(QColor subtleFill MEMBER subtleFill CONSTANT)
    // Cards and raised buttons.
    Q_PROPERTY(QColor cardColor MEMBER cardColor CONSTANT)
    Q_PROPERTY(QColor cardOutline MEMBER cardOutline CONSTANT)
    Q_PROPERTY(qreal cardRadius MEMBER cardRadius CONSTANT)
    Q_PROPERTY(qreal cardElevation MEMBER cardElevation CONSTANT)
    Q_PROPERTY(QColor buttonBackground MEMBER buttonBackground CONSTANT)
    Q_PROPERTY(QColor buttonForeground MEMBER buttonForeground CONSTANT)
    Q_PROPERTY(qreal buttonPaddingHorizontal MEMBER buttonPaddingHorizontal CONSTANT)
    Q_PROPERTY(qreal buttonPaddingVertical MEMBER buttonPaddingVertical CONSTANT)
    Q_PROPERTY(qreal buttonRadius MEMBER buttonRadius CONSTANT)
    Q_PROPERTY(qreal buttonElevation MEMBER buttonElevation CONSTANT)
    Q_PROPERTY(flurbeam::TextStyle buttonLabel MEMBER buttonLabel CONSTANT)
    // Text styles.
    Q_PROPERTY(flurbeam::TextStyle headline MEMBER headline CONSTANT)
    Q_PROPERTY(flurbeam::TextStyle titleLarge MEMBER titleLarge CONSTANT)
    Q_PROPERTY(flurbeam::TextStyle titleMedium MEMBER titleMedium CONSTANT)
    Q_PROPERTY(flurbeam::TextStyle bodyLarge MEMBER bodyLarge CONSTANT)
    Q_PROPERTY(flurbeam::TextStyle bodyMedium MEMBER bodyMedium CONSTANT)
    Q_PROPERTY(flurbeam::TextStyle bodySmall MEMBER bodySmall CONSTANT)
    Q_PROPERTY(flurbeam::TextStyle label MEMBER label CONSTANT)
    // Page transitions slide horizontally on every platform.
    Q_PROPERTY(QString pageTransition MEMBER pageTransition CONSTANT)
public:
    ThemeData(bool dark, bool rtl);

    // A model's colour (ThemeColor::toVariant): a colour as it is, a name as
    // this theme's colour of that name.
    Q_INVOKABLE QColor resolve(const QVariant& colour) const;

    bool isDark, isRTL;
    QString fontFamily;
    QColor primary, primaryLight, primaryGradientEnd, success, successGradientEnd, warning, danger, airCyan,
        portalAmber, primaryText;
    QColor seed, secondary, schemeSurface;
    QColor background, ink, textPrimary, textSecondary, themeTextSecondary, surface, subtleBorder, subtleFill;
    QColor cardColor, cardOutline;
    qreal cardRadius, cardElevation;
    QColor buttonBackground, buttonForeground;
    qreal buttonPaddingHorizontal, buttonPaddingVertical, buttonRadius, buttonElevation;
    TextStyle buttonLabel, headline, titleLarge, titleMedium, bodyLarge, bodyMedium, bodySmall, label;
    QString pageTransition;
};

class AppThemeAttached;

// Builds the two themes; in QML the attached AppTheme.theme gives the theme of
// an item's scope, set on any ancestor (AppTheme.theme: ...) and inherited.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppTheme only provides attached properties")
    QML_ATTACHED(AppThemeAttached)
public:
    static ThemeData* lightTheme(bool isRTL);
    static ThemeData* darkTheme(bool isRTL);
    // The theme in force for a component: the nearest ancestor's, else light.
    static ThemeData* of(const QObject* context);
    static AppThemeAttached* qmlAttachedProperties(QObject* object);
};

// Propagation of a value set on an item to the items below it.
class InheritedScope : public QObject {
    Q_OBJECT
public:
    explicit InheritedScope(QObject* owner);

protected:
    // The scope object of the same kind attached to obj, if it has one.
    virtual InheritedScope* scopeOf(QObject* obj) const = 0;
    // Takes the inherited value of from (nullptr: the default).
    virtual void inheritFrom(InheritedScope* from) = 0;
    void setExplicit(bool on);
    bool isExplicit() const { return _explicit; }
    void resolve();
    void propagate();

private:
    static void pushBelow(QObject* obj, std::vector<QPointer<QObject>>& pending);
    QPointer<QObject> _owner;
    bool _explicit = false;
};

class AppThemeAttached : public InheritedScope {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(flurbeam::ThemeData* theme READ theme WRITE setTheme RESET resetTheme NOTIFY themeChanged)
public:
    explicit AppThemeAttached(QObject* owner);
    ThemeData* theme() const { return _theme; }
    void setTheme(ThemeData* theme);
    void resetTheme();
    Q_INVOKABLE flurbeam::ThemeData* lightTheme(bool isRTL) const { return AppTheme::lightTheme(isRTL); }
    Q_INVOKABLE flurbeam::ThemeData* darkTheme(bool isRTL) const { return AppTheme::darkTheme(isRTL); }

signals:
    void themeChanged();

protected:
    InheritedScope* scopeOf(QObject* obj) const override;
    void inheritFrom(InheritedScope* from) override;

private:
    void assign(ThemeData* theme);
    ThemeData* _theme;
};

} // namespace flurbeam
