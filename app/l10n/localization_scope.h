#pragma once

#include "config/app_theme.h"
#include "l10n/app_localizations.h"

#include <QtQml/qqmlregistration.h>

namespace flurbeam {

class LocalizationAttached;

// The localisation scope: Localization.localizations set on an item gives the
// texts of that item and everything below it; AppLocalizations::of finds it.
class Localization : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Localization only provides attached properties")
    QML_ATTACHED(LocalizationAttached)
public:
    static LocalizationAttached* qmlAttachedProperties(QObject* object);
};

class LocalizationAttached : public InheritedScope {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(flurbeam::AppLocalizations* localizations READ localizations WRITE setLocalizations RESET
            resetLocalizations NOTIFY localizationsChanged)
public:
    explicit LocalizationAttached(QObject* owner);
    AppLocalizations* localizations() const { return _localizations; }
    void setLocalizations(AppLocalizations* l);
    void resetLocalizations() { setLocalizations(nullptr); }
    // The table of a supported language code ("ar", "en", "es", "fr").
    Q_INVOKABLE flurbeam::AppLocalizations* lookup(const QString& code) const;

signals:
    void localizationsChanged();

protected:
    InheritedScope* scopeOf(QObject* obj) const override;
    void inheritFrom(InheritedScope* from) override;

private:
    void assign(AppLocalizations* l);
    AppLocalizations* _localizations = nullptr;
};

} // namespace flurbeam
