/*
 * Holds the interface language choice and the dark-mode switch, loading both from the preference
 * store on construction and writing each change back. An empty _locale means following the system,
 * whose tags come from an injectable function. currentCode, isRTL, languageCode and localizations
 * all resolve from the choice, or else from the system's first tag. A hidden widget forwards the
 * system's locale changes, which matter only while following the system, and every change emits
 * changed(), the notification of all properties.
 */
#include "providers/locale_provider.h"
#include "engine/logger.h"

#include "config/preferences.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QWidget>

#include <cstdio>

namespace flurbeam {

namespace {
// Tagged logger for preference errors.
const Logger log("LocaleProvider");

// QApplication hands a change of the system's locale on to every top-level
// widget that has no locale of its own. A hidden one listens there, so that
// no filter has to see every event of the application for this one.
class LocaleChangeListener : public QWidget {
public:
    explicit LocaleChangeListener(std::function<void()> changed)
        : _changed(std::move(changed))
    {
    }

protected:
    // Passed on to QWidget afterwards so the base class still handles every event as usual.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LocaleChange)
            _changed();
        QWidget::changeEvent(event);
    }

private:
    std::function<void()> _changed;
};
} // namespace

// Without a QApplication there are no widgets, so no listener is made and system changes are not
// heard. The listener has no parent; dispose deletes it.
LocaleProvider::LocaleProvider(std::function<QStringList()> systemLanguages, QObject* parent)
    : QObject(parent)
    , _systemLanguages(std::move(systemLanguages))
{
    if (!_systemLanguages)
        _systemLanguages = [] { return QLocale::system().uiLanguages(); };
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        _localeListener = new LocaleChangeListener([this] { didChangeLocales(); });
    _loadFromPrefs();
}

LocaleProvider::~LocaleProvider()
{
    dispose();
}

void LocaleProvider::dispose()
{
    // QPointer reads null once the widget is gone, so a second call, as from the destructor after
    // an explicit dispose, deletes nothing.
    delete _localeListener.data();
}

void LocaleProvider::_loadFromPrefs()
{
    const auto prefs = Preferences::open();
    // A read error is only logged; loading goes on with whatever values the store gives.
    if (prefs->status() != QSettings::NoError) {
        log(QStringLiteral("Error loading saved locale: ")
            + (prefs->status() == QSettings::FormatError ? QStringLiteral("the preference file is malformed")
                                                         : QStringLiteral("the preference file cannot be read")));
    }
    const QVariant language = prefs->value(kLanguageKey);
    // A value that is not a string counts as no choice, as do "system" and an empty string.
    const QString code = language.typeId() == QMetaType::QString ? language.toString() : QString();
    _locale = (code.isEmpty() || code == QLatin1String("system")) ? QString() : code;
    const QVariant dark = prefs->value(kDarkModeKey);
    // QSettings' text form reads booleans back as "true"/"false".
    _isDarkMode = dark.isValid()
        && (dark.typeId() == QMetaType::Bool ? dark.toBool() : dark.toString() == QLatin1String("true"));
    emit changed();
}

QString LocaleProvider::systemLanguage() const
{
    const QStringList tags = _systemLanguages();
    return tags.isEmpty() ? QString() : tags.first();
}

// "system" while following the system; otherwise the canonical form of the choice, or the choice
// as stored when it has no canonical form.
QString LocaleProvider::currentCode() const
{
    if (_locale.isEmpty())
        return QStringLiteral("system");
    const QString canonical = AppLocalizations::canonicalLanguage(_locale);
    return canonical.isEmpty() ? _locale : canonical;
}

// Only a canonical language of "ar" counts as right-to-left, taken from the choice or the system's
// first tag.
bool LocaleProvider::isRTL() const
{
    const QString tag = _locale.isEmpty() ? systemLanguage() : _locale;
    return AppLocalizations::canonicalLanguage(tag) == QLatin1String("ar");
}

QString LocaleProvider::languageCode() const
{
    return AppLocalizations::resolveLanguage(_locale.isEmpty() ? systemLanguage() : _locale);
}

AppLocalizations* LocaleProvider::localizations() const
{
    return AppLocalizations::lookupAppLocalizations(languageCode());
}

// Stored first: if storing fails, the state and the signal stay as they were. "system" is stored
// as such and kept as an empty _locale.
bool LocaleProvider::setLanguage(const QString& code)
{
    const bool system = code == QLatin1String("system");
    if (!Preferences::store(kLanguageKey, system ? QStringLiteral("system") : code))
        return false;
    _locale = system ? QString() : code;
    emit changed();
    return true;
}

// Applied and signalled before storing; a failed write is only logged, so the stored value can
// differ from the one shown.
void LocaleProvider::toggleDarkMode(bool value)
{
    _isDarkMode = value;
    emit changed();
    if (!Preferences::store(kDarkModeKey, value))
        log(QStringLiteral("Error saving dark mode: the preference file cannot be written"));
}

// A fixed choice ignores system changes; only while following the system do the derived properties
// change.
void LocaleProvider::didChangeLocales()
{
    if (_locale.isEmpty())
        emit changed();
}

} // namespace flurbeam
