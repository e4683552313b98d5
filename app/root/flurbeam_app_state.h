#pragma once

#include "providers/device_provider.h"
#include "providers/locale_provider.h"
#include "providers/transfer_provider.h"
#include "services/support/timer_source.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;
class QQuickWindow;

namespace flurbeam {

// The root view's state, one for the process: the three shared state objects
// (each made on its first lookup, in the order they are looked up: the root
// asks for LocaleProvider first, then DeviceProvider and TransferProvider),
// the named routes, and the one-time wiring of NearbyService's transfer
// events to TransferProvider. In QML it is the singleton AppState of
// Flurbeam.App: screens reach the state objects as AppState.deviceProvider,
// AppState.transferProvider, AppState.localeProvider and navigate with
// AppState.pushRoute / replaceRoute / popRoute.
class FlurbeamAppState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON
    Q_PROPERTY(flurbeam::LocaleProvider* localeProvider READ localeProvider CONSTANT)
    Q_PROPERTY(flurbeam::DeviceProvider* deviceProvider READ deviceProvider CONSTANT)
    Q_PROPERTY(flurbeam::TransferProvider* transferProvider READ transferProvider CONSTANT)
    Q_PROPERTY(QStringList initialLaunchFiles READ initialLaunchFiles CONSTANT)
    Q_PROPERTY(QStringList routeNames READ routeNames CONSTANT)
    Q_PROPERTY(QString initialRoute READ initialRoute CONSTANT)
    Q_PROPERTY(bool synchronizationReady READ synchronizationReady NOTIFY synchronizationReadyChanged)
    // The navigator's shape the screens take: push/replace/pop/popUntil by route name.
    Q_PROPERTY(QObject* navigator READ navigator CONSTANT)

public:
    // One route: its name and the QML type that builds it. A type that is not
    // built yet (its module or type is missing) shows a placeholder page.
    struct Route {
        QString name;
        QString module;
        QString type;
    };
    static const QList<Route>& routes();

    struct Options {
        std::function<QStringList()> systemLanguages; // LocaleProvider's; empty: the system's
        DeviceProvider::Options device;
        std::function<void()> showWindow; // empty: TrayAndWindowService::showWindow
        TimerSource* timers = nullptr; // the root's own waits; null: TimerSource::system()
    };

    explicit FlurbeamAppState(QObject* parent);
    explicit FlurbeamAppState(Options options, QObject* parent = nullptr);
    ~FlurbeamAppState() override;

    // The process's instance, handed to QML as the AppState singleton.
    static FlurbeamAppState* instance();
    static void setInstance(FlurbeamAppState* state);
    static FlurbeamAppState* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    LocaleProvider* localeProvider();
    DeviceProvider* deviceProvider();
    TransferProvider* transferProvider();
    // The app's one AirGestureService (made at start-up, not owned); the
    // home screen takes it over.
    QObject* airGestureService() const { return _airGestureService; }
    void setAirGestureService(QObject* service) { _airGestureService = service; }
    // The state objects made so far, in the order they were made.
    QStringList creationOrder() const { return _creationOrder; }

    QStringList initialLaunchFiles() const { return _initialLaunchFiles; }
    void setInitialLaunchFiles(const QStringList& files) { _initialLaunchFiles = files; }
    QStringList routeNames() const;
    QString initialRoute() const { return QStringLiteral("/splash"); }
    bool synchronizationReady() const { return _synchronizationReady; }
    bool navigationPending() const { return _navigationPending; }

    // Looks up DeviceProvider, then TransferProvider, and wires them; once.
    Q_INVOKABLE void setupSynchronization();
    // The root item, whose pushRoute/replaceRoute/popRoute functions navigate.
    Q_INVOKABLE void attachRoot(QQuickItem* root);
    // The component that builds a route (the real screen, or a placeholder
    // page with the route's name), and the properties it is pushed with.
    Q_INVOKABLE QQmlComponent* routeComponent(const QString& name);
    Q_INVOKABLE QVariantMap routeProperties(const QString& name) const;
    Q_INVOKABLE bool isRouteBuilt(const QString& name);

    Q_INVOKABLE void pushRoute(const QString& name);
    Q_INVOKABLE void replaceRoute(const QString& name);
    Q_INVOKABLE void popRoute();
    QObject* navigator() { return this; }
    Q_INVOKABLE void push(const QString& name) { pushRoute(name); }
    Q_INVOKABLE void replace(const QString& name) { replaceRoute(name); }
    // The result is not handed back: routes are pushed by name, not awaited.
    Q_INVOKABLE void pop(const QVariant& result = QVariant());
    // Pops until the route on top is `name` (or only one is left).
    Q_INVOKABLE void popUntil(const QString& name);
    // Every route the root pushed or replaced to, in order (the first is "/splash").
    Q_INVOKABLE QStringList routeHistory() const { return _routeHistory; }
    Q_INVOKABLE void noteRoute(const QString& name)
    {
        _routeHistory.append(name);
        emit routeNoted(name);
    }

    // The command-line arguments that name existing files, in order; options
    // (anything beginning with "-"), folders and missing paths are skipped.
    static QStringList launchFilesFrom(const QStringList& arguments);
    // The same files, and the arguments that name nothing at all (as given),
    // in order. With a working folder, relative paths are taken in it (a
    // later start's) and the files come back absolute.
    struct LaunchFiles {
        QStringList files;
        QStringList missing;
    };
    static LaunchFiles launchFilesIn(const QStringList& arguments, const QString& workingFolder = {});

    // Files for the home screen beside the first selection: what a later
    // start handed over, and the names given at any start that name no file.
    // The home screen takes them when it starts and whenever
    // launchFilesHandedOver says more came; files handed over later replace
    // those before, missing names add up (the last kMaxMissingNames kept).
    void handOverLaunchFiles(const QStringList& files, const QStringList& missing);
    // {"files": [...], "missing": [...]}, and nothing is left pending.
    Q_INVOKABLE QVariantMap takeHandedOverFiles();
    static constexpr int kMaxMissingNames = 100;

signals:
    void synchronizationReadyChanged();
    void routeNoted(const QString& name);
    void launchFilesHandedOver();

private:
    void _setupSynchronization(DeviceProvider* device, TransferProvider* transfer);
    void _onTransferStarted();
    void _pushAfterNextFrame();
    bool _invokeRoot(const char* function, const QString& name);
    void _shutDown();

    Options _options;
    std::unique_ptr<LocaleProvider> _localeProvider;
    std::unique_ptr<DeviceProvider> _deviceProvider;
    std::unique_ptr<TransferProvider> _transferProvider;
    QStringList _creationOrder;
    QStringList _initialLaunchFiles;
    QStringList _handedOverFiles;
    QStringList _missingLaunchFiles;
    bool _synchronizationReady = false;
    bool _shutDownDone = false;
    bool _navigationPending = false;
    std::unique_ptr<ScheduledTimer> _noFrameFallback;
    QPointer<QQuickItem> _root;
    QHash<QString, QPointer<QQmlComponent>> _components;
    QHash<QString, bool> _built;
    QStringList _routeHistory;
    QPointer<QObject> _airGestureService;
};

} // namespace flurbeam
