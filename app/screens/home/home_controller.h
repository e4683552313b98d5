#pragma once

#include "home_rules.h"
#include "providers/device_provider.h"
#include "providers/transfer_provider.h"

#include <QObject>

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace flurbeam {

class PortalDragFlow;
class PortalStreamClient;
class PortalStreamSink;

// The home screen's state without its looks: the selection, the recent
// files, the incoming portal card and the send of a selection to a device.
// The QML screen draws it; tests drive it without a window.
class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // QObject, so that QML tests may hand in stand-ins (ignored here).
    Q_PROPERTY(QObject* deviceProvider READ deviceProviderObject WRITE setDeviceProviderObject NOTIFY providersChanged)
    Q_PROPERTY(
        QObject* transferProvider READ transferProviderObject WRITE setTransferProviderObject NOTIFY providersChanged)
    // The interface language's texts (AppLocalizations); English without.
    Q_PROPERTY(QObject* texts READ texts WRITE setTexts NOTIFY providersChanged)
    Q_PROPERTY(QStringList selectedFiles READ selectedFiles NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList recentItems READ recentItems NOTIFY recentItemsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(QString ghostTitle READ ghostTitle NOTIFY ghostChanged)
    Q_PROPERTY(double ghostPenetration READ ghostPenetration NOTIFY ghostChanged)
    Q_PROPERTY(double ghostY READ ghostY NOTIFY ghostChanged)
    Q_PROPERTY(bool ghostVisible READ ghostVisible NOTIFY ghostChanged)
    Q_PROPERTY(QString bottomBarText READ bottomBarText NOTIFY stateChanged)
    // Edge-portal drags: hover/drop on the dock, the file card's drag updates.
    Q_PROPERTY(QObject* portalDrag READ portalDrag CONSTANT)

public:
    static constexpr int kRecentCount = 10;
    static constexpr int kDropClearMs = 1000;

    explicit HomeController(QObject* parent = nullptr);
    ~HomeController() override;

    DeviceProvider* deviceProvider() const { return _device; }
    void setDeviceProvider(DeviceProvider* provider);
    TransferProvider* transferProvider() const { return _transfer; }
    QObject* deviceProviderObject() const;
    void setDeviceProviderObject(QObject* provider);
    QObject* transferProviderObject() const;
    void setTransferProviderObject(QObject* provider);
    void setTransferProvider(TransferProvider* provider);

    QObject* texts() const { return _texts.data(); }
    void setTexts(QObject* texts);
    QStringList selectedFiles() const { return _selected; }
    QVariantList recentItems() const { return _recent; }
    bool busy() const;
    bool connecting() const { return _connecting; }
    QString ghostTitle() const { return _ghostInputs().title; }
    double ghostPenetration() const { return _ghostInputs().penetration; }
    double ghostY() const { return _ghostInputs().y; }
    bool ghostVisible() const { return _ghostInputs().visible; }
    QString bottomBarText() const;
    QObject* portalDrag() const;

    // The launch files, then warm discovery (or send discovery with files).
    Q_INVOKABLE void start(const QStringList& initialFiles);
    // The open-file dialog's answer: replace (SEND, Ctrl+O) or append (ADD).
    Q_INVOKABLE void pickedFiles(const QList<QUrl>& urls, bool append);
    // A desktop drop; returns how many folders were left out.
    Q_INVOKABLE int dropUrls(const QList<QUrl>& urls);
    Q_INVOKABLE void setSelection(const QStringList& paths);
    Q_INVOKABLE void removeFile(const QString& path);
    Q_INVOKABLE void clearSelection();
    // A recent file's send: that file alone, when it still exists; the
    // selection before it comes back once that send has ended.
    Q_INVOKABLE bool sendRecent(const QString& path);
    // The recent file is still there to be sent.
    Q_INVOKABLE static bool canSendRecent(const QString& path);
    // Back and Escape.
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void toggleReceive();
    // Connects, then sends: files when given, else the selection.
    Q_INVOKABLE void initiateTransfer(const QVariantMap& device, const QStringList& files = {});
    // The connecting sheet's cancel: the answer of the running connection is dropped.
    Q_INVOKABLE void cancelConnecting();
    Q_INVOKABLE void loadRecentFiles();
    Q_INVOKABLE void handlePortalEvent(const QJsonObject& frame);
    // This device's pairing text for the own-QR sheet.
    Q_INVOKABLE QString qrPayload() const;
    // The language dialog's rows (code, nativeName, englishName).
    Q_INVOKABLE static QVariantList languageOptions();
    // Copies the bare address (no isolate marks).
    Q_INVOKABLE static void copyAddress(const QString& address);
    Q_INVOKABLE static QString friendlySubtitle(const QString& deviceType)
    {
        return home_rules::friendlySubtitle(deviceType);
    }

signals:
    void providersChanged();
    void selectionChanged();
    void recentItemsChanged();
    void stateChanged();
    void connectingChanged();
    void ghostChanged();
    // The screen opens the connecting sheet / closes it / pushes "/transfer".
    void connectingStarted(const QString& deviceName, bool directLink);
    void connectingFinished(bool ok);
    void transferScreenRequested();
    void snackBarRequested(const QString& text, const QString& kind, int durationMs);

private:
    home_rules::GhostInputs _ghostInputs() const;
    void _setSelected(const QStringList& files);
    void _startDiscoveryIfOff();
    void _restageAirGrab();
    QString _text(const char* key) const;

    std::unique_ptr<PortalStreamClient> _portalClient;
    std::unique_ptr<PortalStreamSink> _portalSink;
    PortalDragFlow* _portalDrag = nullptr;
    QPointer<DeviceProvider> _device;
    QPointer<TransferProvider> _transfer;
    QPointer<QObject> _texts;
    QStringList _selected;
    QStringList _airStaged;
    home_rules::SavedSelection _saved;
    QVariantList _recent;
    bool _connecting = false;
    int _connectGeneration = 0;
    home_rules::PortalGhost _ghost;
    QTimer _dropClear;
    QMetaObject::Connection _deviceChanged;
    QMetaObject::Connection _transferChanged;
};

} // namespace flurbeam
