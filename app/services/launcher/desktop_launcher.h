#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace flurbeam {

// What the screens ask of the desktop: links, files, folders, the clipboard and
// the network settings. One instance serves the process; tests install a
// recording fake with setInstance() so nothing real is opened.
class DesktopLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Web pages and mail links. False when nothing could open it.
    Q_INVOKABLE virtual bool openUrl(const QUrl& url);
    // A file with the desktop's default application. Callers ask first when
    // fileWouldRunWhenOpened() is true.
    Q_INVOKABLE virtual bool openFile(const QString& path);
    Q_INVOKABLE virtual bool openFolder(const QString& path);
    // The folder that holds the file (selected where the file manager can).
    Q_INVOKABLE virtual bool showInFolder(const QString& path);
    // The bare text, without any bidi isolate marks.
    Q_INVOKABLE virtual void copyToClipboard(const QString& text);
    // The desktop's network settings; false when no settings program is found.
    Q_INVOKABLE virtual bool openNetworkSettings();

    // Whether opening the file would run it rather than show it: executables,
    // scripts, desktop entries, shortcuts and installers, by name, by content
    // type and by the executable bit.
    Q_INVOKABLE static bool fileWouldRunWhenOpened(const QString& path);
    // What the question before opening such a file says, naming the file.
    static QString runWarning(const QString& path);

    static DesktopLauncher* instance();
    // Replaces the process-wide instance (tests); nullptr restores the system one.
    static void setInstance(DesktopLauncher* launcher);
};

} // namespace flurbeam
