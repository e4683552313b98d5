/*
 * Works out which AppLocalizations table applies to a QML object. Each item can carry a
 * Localization attached scope, which either holds a table set on it directly or takes one through
 * the InheritedScope base. Setting the property marks the scope explicit or not, assigns or
 * re-resolves the table, then calls propagate. Every table handed out is marked C++-owned, so the
 * QML engine does not collect it.
 */
#include "l10n/localization_scope.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace flurbeam {

AppLocalizations* AppLocalizations::of(const QObject* context)
{
    // Items climb through parent items and fall back to the QObject parent when they have none.
    // Passing false never creates an attachment, so only scopes that already exist are found.
    // Returns null when the chain runs out.
    for (auto* obj = const_cast<QObject*>(context); obj;) {
        if (auto* att = qobject_cast<LocalizationAttached*>(qmlAttachedPropertiesObject<Localization>(obj, false)))
            return att->localizations();
        if (auto* item = qobject_cast<QQuickItem*>(obj))
            obj = item->parentItem() ? static_cast<QObject*>(item->parentItem()) : item->parent();
        else
            obj = obj->parent();
    }
    return nullptr;
}

LocalizationAttached* Localization::qmlAttachedProperties(QObject* object)
{
    return new LocalizationAttached(object);
}

LocalizationAttached::LocalizationAttached(QObject* owner)
    : InheritedScope(owner)
{
    resolve();
}

void LocalizationAttached::setLocalizations(AppLocalizations* l)
{
    setExplicit(l != nullptr);
    // The change signal's listeners may delete the item and this scope with it.
    const QPointer<LocalizationAttached> self(this);
    if (l)
        assign(l);
    else
        resolve();
    // propagate runs only if this scope survived the change signal.
    if (self)
        propagate();
}

AppLocalizations* LocalizationAttached::lookup(const QString& code) const
{
    // A static table: QML must not collect what this invokable returns.
    AppLocalizations* l = AppLocalizations::lookupAppLocalizations(code);
    QQmlEngine::setObjectOwnership(l, QQmlEngine::CppOwnership);
    return l;
}

InheritedScope* LocalizationAttached::scopeOf(QObject* obj) const
{
    // Passing false means looking up another object's scope never creates one.
    return qobject_cast<LocalizationAttached*>(qmlAttachedPropertiesObject<Localization>(obj, false));
}

void LocalizationAttached::inheritFrom(InheritedScope* from)
{
    // A null from gives this scope a null table.
    assign(from ? static_cast<LocalizationAttached*>(from)->localizations() : nullptr);
}

void LocalizationAttached::assign(AppLocalizations* l)
{
    // Ownership is pinned before the equality check, so a table stays C++-owned even when it is
    // already current.
    if (l)
        QQmlEngine::setObjectOwnership(l, QQmlEngine::CppOwnership);
    // Skipping an equal value keeps localizationsChanged from firing when nothing changed.
    if (_localizations == l)
        return;
    _localizations = l;
    emit localizationsChanged();
}

} // namespace flurbeam
