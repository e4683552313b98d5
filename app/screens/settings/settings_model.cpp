/*
 * Backs the settings screen: the launch-at-log-on switch, the language list and a shortcut to the
 * receive folder. The switch's state is read through the replaceable autostartQuery once, on the
 * next event-loop turn, and changes only through autostartSetter inside requestAutostart.
 */
#include "screens/settings/settings_model.h"

#include "l10n/app_language_option.h"
#include "services/desktop/window/tray_and_window_service.h"
#include "services/http/file_handler.h"
#include "services/launcher/desktop_launcher.h"

#include <QPointer>
#include <QTimer>

namespace flurbeam {

std::function<bool()>& SettingsModel::autostartQuery()
{
    // A function-local static that can be swapped for another callable; an empty one reads as off.
    static std::function<bool()> query = [] { return TrayAndWindowService::instance().isAutostartEnabled(); };
    return query;
}

std::function<bool(bool)>& SettingsModel::autostartSetter()
{
    static std::function<bool(bool)> setter = [](bool on) { return TrayAndWindowService::instance().setAutostart(on); };
    return setter;
}

SettingsModel::SettingsModel(QObject* parent)
    : QObject(parent)
{
    // Off until the entry has been looked at.
    QTimer::singleShot(0, this, [this] {
        // An empty query reads as off; the signal fires only when the state differs from the
        // initial false.
        const bool on = autostartQuery() && autostartQuery()();
        if (on != _autostartEnabled) {
            _autostartEnabled = on;
            emit autostartEnabledChanged();
        }
    });
}

bool SettingsModel::requestAutostart(bool wanted)
{
    // An empty setter counts as a failure, so the switch stays where it was.
    const bool ok = autostartSetter() && autostartSetter()(wanted);
    if (ok && wanted != _autostartEnabled)
        _autostartEnabled = wanted;
    // Also after a failure: the switch the user flipped goes back.
    emit autostartEnabledChanged();
    return ok;
}

QVariantList SettingsModel::languageOptions() const
{
    QVariantList list;
    for (const AppLanguageOption& o : AppLanguageOption::all())
        list << QVariantMap { { QStringLiteral("code"), o.code }, { QStringLiteral("nativeName"), o.nativeName } };
    return list;
}

bool SettingsModel::openReceiveFolder()
{
    return DesktopLauncher::instance()->openFolder(FileHandler::getDownloadsDirectory());
}

} // namespace flurbeam
