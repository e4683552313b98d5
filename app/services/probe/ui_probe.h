#pragma once

// A read-only window onto the running UI for end-to-end tests: a local socket
// (owner-only) that answers one JSON line per request with where an item is
// on the X screen and what it shows. It never acts on the UI: tests click and
// type with real input events at the places it reports.
//
//   {"find":"deviceList/deviceName_Bravo"}          a path of objectNames, each one searched below the
//                                                   one before it (breadth first, visible matches first)
//   -> {"found":true,"visible":true,"enabled":true,"opacity":1,"x":..,"y":..,"w":..,"h":..,"text":".."}
//      x/y/w/h: the item's bounding box in screen (X root) pixels; text: its "text" property if any
//   {"find":"transferScreen","props":["model.complete","model.summary.ringValue"]}
//   -> ... "props":{"model.complete":true,...}    (properties of objects, then keys of maps)
//   {"list":"deviceName_"}                          -> {"names":[..]} objectNames that start so, visible ones
//   {"window":true}                                 -> {"x":..,"y":..,"w":..,"h":..,"exposed":..,"active":..,"dpr":..,
//                                                       "frames":<frames shown so far>}
// Anything else answers {"error":"..."}.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QQuickWindow;

namespace flurbeam {

class UiProbe : public QObject {
    Q_OBJECT
public:
    UiProbe(QQuickWindow* window, QObject* parent = nullptr);

    // Listens on path (replacing a stale socket there); false, logged, when it cannot.
    bool listen(const QString& path);
    // Starts a probe owned by the window when FLURBEAM_UI_PROBE names a path; else none.
    static UiProbe* startFromEnvironment(QQuickWindow* window);

    // One request, answered (the socket's work, callable from tests).
    QJsonObject answer(const QJsonObject& request) const;

private:
    void onConnection();
    void onReadable(QLocalSocket* socket);

    QPointer<QQuickWindow> _window;
    QLocalServer* _server = nullptr;
    quint64 _frames = 0;
};

} // namespace flurbeam
