#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QProcess;

namespace flurbeam {

// What the screens ask of the desktop: links, files, folders, the clipboard and
// the network settings. One instance serves the process; tests install a
// recording fake with setInstance() so nothing real is opened.
class DesktopLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Each openFile, openFolder and showInFolder call is a request; this is
    // the number of the latest one, which openEnded names later.
    int lastRequest() const { return _lastRequest; }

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

    // Starts an opener program and watches it: openEnded says how it ended.
    // False when it cannot be started. Beyond a few running at once it waits
    // for one of them to end, and is watched all the same.
    bool startWatched(const QString& program, const QStringList& args);

    static DesktopLauncher* instance();
    // Replaces the process-wide instance (tests); nullptr restores the system one.
    static void setInstance(DesktopLauncher* launcher);

signals:
    // An opener started for the request ended: opened is false when it gave
    // up (a non-zero exit or a crash). One still running after a few seconds
    // has handed the file to a program and counts as opened.
    void openEnded(int request, bool opened);

private:
    int beginRequest() { return _current = ++_lastRequest; }

    struct Waiting {
        QString program, found;
        QStringList args;
        int request;
    };
    bool _startWatched(const Waiting& opener);
    void _startWaiting();
    int _lastRequest = 0;
    int _current = 0;
    QList<QProcess*> _watched;
    QList<Waiting> _waiting; // beyond the ones running, in order
};

} // namespace flurbeam
