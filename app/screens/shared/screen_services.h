#pragma once

#include "screens/transfer/transfer_batch_source.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

class FlurbeamAppState;
class TransferProvider;

// The transfer state as the transfer screen sees it.
class TransferProviderSource : public TransferBatchSource {
    Q_OBJECT
public:
    explicit TransferProviderSource(TransferProvider* provider, QObject* parent = nullptr);

    QList<FileTransfer> batchTransfers() const override;
    int batchSize() const override;
    bool isIncomingBatch() const override;
    QString peerName() const override;
    QStringList batchPeers() const override;
    std::optional<double> batchSpeed() const override;
    void togglePauseAll() override;
    void cancelAll() override;
    void togglePauseFile(const QString& fileId) override;
    void cancelFile(const QString& fileId) override;
    void closeSession() override;
    void setTransferScreenVisible(bool visible) override;

private:
    QPointer<TransferProvider> _provider;
};

// What the screens reach when the root pushes them by route name, with no
// properties: the shared state objects, the navigation, the snack bars, the
// rating prompt and the companion's store page. Tests switch it off, so a
// screen sees only what the test hands it.
class ScreenServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled CONSTANT)
public:
    // Not default-constructible, so QML makes it through create().
    explicit ScreenServices(QQmlEngine* engine);
    static ScreenServices* create(QQmlEngine* engine, QJSEngine*) { return new ScreenServices(engine); }

    static void setEnabled(bool on);
    bool enabled() const;

    Q_INVOKABLE flurbeam::TransferBatchSource* transferSource();
    Q_INVOKABLE QObject* deviceProvider();
    Q_INVOKABLE QObject* transferProvider();
    Q_INVOKABLE QObject* localeProvider();
    Q_INVOKABLE QObject* airGestureService();
    Q_INVOKABLE void pushRoute(const QString& name);
    Q_INVOKABLE void replaceRoute(const QString& name);
    Q_INVOKABLE void showSnackBar(const QString& text, int durationMs, const QString& kind);
    Q_INVOKABLE void recordSuccessfulTransfer(QQuickItem* screen);
    Q_INVOKABLE void showRateDialog(QQuickItem* context);
    Q_INVOKABLE void openCompanionStore();
    // The transfer screen closed everything back to the main menu: the home
    // screen empties its selection instead of looking for devices again.
    Q_INVOKABLE void noteClosedToMainMenu() { emit closedToMainMenu(); }
    // Files a later start handed over and names given on a command line that
    // name no file: {"files": [...], "missing": [...]}, taken once.
    Q_INVOKABLE QVariantMap takeHandedOverFiles();

signals:
    void closedToMainMenu();
    // More for takeHandedOverFiles().
    void launchFilesHandedOver();

private:
    // The root's AppState singleton of this engine.
    FlurbeamAppState* appState() const;

    QPointer<QQmlEngine> _engine;
    // Parented to this: QML must not collect what it was handed.
    QPointer<TransferProviderSource> _source;
};

} // namespace flurbeam
