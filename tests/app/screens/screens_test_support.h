#pragma once

// What the screens' QML tests share: the QML modules linked into the test
// (so the test's fakes are the ones the screens see), the fonts, a host view.
#include "config/app_fonts.h"
#include "models/file_transfer.h"
#include "services/launcher/desktop_launcher.h"
#include "support/quick_items.h"

#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(Flurbeam_UiPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_ScreensPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_MediaPlugin)

namespace flurbeam::test {

inline void loadScreenFonts()
{
    AppFonts::loadBundled();
    QFontDatabase::addApplicationFont(QStringLiteral(":/flurbeam/fonts/MaterialIcons-Regular.ttf"));
}

// A transfer record as the screens show it; the path is where it was saved
// (incoming) or read from (outgoing).
inline FileTransfer transferRecord(const QString& name, TransferStatus status, bool incoming, qint64 size, qint64 done,
    double speed = 0, const QString& path = {}, std::optional<QString> error = {})
{
    FileTransferOptions o;
    o.transferredBytes = done;
    o.speed = speed;
    o.errorMessage = error;
    if (!path.isEmpty())
        (incoming ? o.savedPath : o.filePath) = path;
    return FileTransfer(name, name, size, status, incoming, o);
}

// Records what the screens asked the desktop to open; with refuses set, a
// desktop with no program for any file or folder.
class RecordingLauncher : public DesktopLauncher {
public:
    QStringList calls;
    bool refuses = false;
    bool openUrl(const QUrl& url) override { return calls << QStringLiteral("openUrl:") + url.toString(), true; }
    bool openFile(const QString& path) override { return calls << QStringLiteral("openFile:") + path, !refuses; }
    bool openFolder(const QString& path) override { return calls << QStringLiteral("openFolder:") + path, !refuses; }
    bool showInFolder(const QString& path) override
    {
        return calls << QStringLiteral("showInFolder:") + path, !refuses;
    }
    void copyToClipboard(const QString&) override { }
    bool openNetworkSettings() override { return calls << QStringLiteral("openNetworkSettings"), true; }
};

// A host QML file of tests/app/screens/ (ScreenHost.qml: one screen in it);
// setUp sees the engine before the file loads (image providers).
inline std::unique_ptr<QQuickView> hostView(const QVariantMap& properties, QSize size = { 1000, 700 },
    const QString& host = QStringLiteral("ScreenHost.qml"), const std::function<void(QQmlEngine*)>& setUp = {})
{
    auto view = std::make_unique<QQuickView>();
    if (setUp)
        setUp(view->engine());
    view->setInitialProperties(properties);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setSource(QUrl::fromLocalFile(
        qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/app/screens/") + host));
    if (view->status() != QQuickView::Ready) {
        qWarning() << view->errors();
        return nullptr;
    }
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

inline QQuickItem* findItem(QQuickView* view, const QString& name)
{
    if (QQuickItem* item = findVisual(view->contentItem(), name))
        return item;
    // Popups live in the window's overlay, outside the host's tree.
    if (auto* item = view->rootObject()->findChild<QQuickItem*>(name))
        return item;
    return view->contentItem()->findChild<QQuickItem*>(name);
}

// A click in the middle of a visible item.
inline bool clickItem(QQuickView* view, QQuickItem* item)
{
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

} // namespace flurbeam::test
