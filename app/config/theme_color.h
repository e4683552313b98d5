#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace flurbeam {

// A colour a model hands to a view: either fixed, or one of the theme's colours
// named by its ThemeData property ("textSecondary"), which the view resolves with
// ThemeData::resolve so it follows light and dark. "The theme's" is never an
// empty QColor: QML reads that as opaque black.
class ThemeColor {
public:
    ThemeColor() = default;
    ThemeColor(const QColor& fixed)
        : _fixed(fixed)
    {
    }
    static ThemeColor named(const char* themeProperty)
    {
        ThemeColor c;
        c._name = QString::fromLatin1(themeProperty);
        return c;
    }
    static ThemeColor textPrimary() { return named("textPrimary"); }
    static ThemeColor textSecondary() { return named("textSecondary"); }
    static ThemeColor subtleBorder() { return named("subtleBorder"); }

    bool isThemed() const { return !_name.isEmpty(); }
    QString name() const { return _name; }
    QColor fixed() const { return _fixed; }
    // What QML gets: the colour, or the theme property's name as a string.
    QVariant toVariant() const { return isThemed() ? QVariant(_name) : QVariant(_fixed); }
    bool operator==(const ThemeColor& o) const { return _name == o._name && (isThemed() || _fixed == o._fixed); }

private:
    QColor _fixed;
    QString _name;
};

} // namespace flurbeam

Q_DECLARE_METATYPE(flurbeam::ThemeColor)
