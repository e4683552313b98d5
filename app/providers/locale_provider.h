#pragma once

#include "l10n/app_localizations.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace flurbeam {

// The chosen interface language (or "follow the system") and the dark-mode
// switch, both kept in the preference store. Emits changed() after every change.
class LocaleProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale NOTIFY changed)
    Q_PROPERTY(bool isDarkMode READ isDarkMode NOTIFY changed)
    Q_PROPERTY(QString currentCode READ currentCode NOTIFY changed)
    Q_PROPERTY(bool isRTL READ isRTL NOTIFY changed)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY changed)
    Q_PROPERTY(flurbeam::AppLocalizations* localizations READ localizations NOTIFY changed)
public:
    static inline const QString kLanguageKey = QStringLiteral("selected_language");
    static inline const QString kDarkModeKey = QStringLiteral("flurbeam_dark_mode");

    // systemLanguages gives the system's preferred locale tags, first the most
    // preferred; by default QLocale::system().uiLanguages().
    explicit LocaleProvider(std::function<QStringList()> systemLanguages = {}, QObject* parent = nullptr);
    ~LocaleProvider() override;

    // The chosen language code; empty when following the system.
    QString locale() const { return _locale; }
    bool isDarkMode() const { return _isDarkMode; }
    QString currentCode() const;
    bool isRTL() const;
    // The supported language in use: the chosen or the system's, resolved.
    QString languageCode() const;
    AppLocalizations* localizations() const;

    // Returns false when the choice could not be stored (no notification then).
    Q_INVOKABLE bool setLanguage(const QString& code);
    Q_INVOKABLE void toggleDarkMode(bool value);
    // The system's languages changed.
    void didChangeLocales();
    // Stops following system-language changes.
    void dispose();

signals:
    void changed();

private:
    void _loadFromPrefs();
    QString systemLanguage() const;

    std::function<QStringList()> _systemLanguages;
    QString _locale;
    bool _isDarkMode = false;
    // Hears the system's locale changes; none without a QApplication.
    QPointer<QWidget> _localeListener;
};

} // namespace flurbeam
