/*
 * Keeps a map from launcher request numbers to messages: watchLast fills it, and the launcher's
 * openEnded signal empties it entry by entry. Only an open that ended without opening emits failed
 * with its stored text.
 */
#include "screens/shared/open_watch.h"

#include "services/launcher/desktop_launcher.h"

namespace flurbeam {

namespace {

// Openers end within seconds; a screen never has more than a few waiting.
constexpr int kMaxPending = 8;

} // namespace

void OpenWatch::watchLast(const QString& text)
{
    DesktopLauncher* launcher = DesktopLauncher::instance();
    // A different launcher: the old connection is cut and its pending requests are forgotten,
    // since their numbers belong to it.
    if (launcher != _launcher) {
        if (_launcher)
            disconnect(_launcher, nullptr, this, nullptr);
        _pending.clear();
        _launcher = launcher;
        connect(launcher, &DesktopLauncher::openEnded, this, &OpenWatch::ended);
    }
    const int request = launcher->lastRequest();
    // A number of zero or less means no request to watch.
    if (request <= 0)
        return;
    _pending.insert(request, text);
    // QMap is ordered by key, so the smallest request numbers are dropped first.
    while (_pending.size() > kMaxPending)
        _pending.erase(_pending.begin());
}

void OpenWatch::ended(int request, bool opened)
{
    const auto it = _pending.find(request);
    if (it == _pending.end())
        return;
    const QString text = it.value();
    _pending.erase(it);
    if (!opened)
        emit failed(text);
}

} // namespace flurbeam
