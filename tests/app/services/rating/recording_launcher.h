#pragma once

// A desktop launcher that opens nothing: it records what it was asked and
// answers as the test says.
#include "services/launcher/desktop_launcher.h"

#include <QStringList>
#include <QUrl>

#include <functional>

namespace flurbeam::test {

class RecordingLauncher : public DesktopLauncher {
public:
    RecordingLauncher() { DesktopLauncher::setInstance(this); }
    ~RecordingLauncher() override { DesktopLauncher::setInstance(nullptr); }

    QList<QUrl> urls;
    QStringList copied;
    int networkSettingsCalls = 0;
    // Links that fail to open (compared by their text); "*" fails every one.
    QStringList failing;
    bool networkSettingsOpen = true;
    // Called before each open, e.g. to see what was stored by then.
    std::function<void(const QUrl&)> onOpen;

    bool openUrl(const QUrl& url) override
    {
        if (onOpen)
            onOpen(url);
        urls << url;
        return !failing.contains(url.toString()) && !failing.contains(QStringLiteral("*"));
    }
    void copyToClipboard(const QString& text) override { copied << text; }
    bool openNetworkSettings() override
    {
        ++networkSettingsCalls;
        return networkSettingsOpen;
    }
};

} // namespace flurbeam::test
