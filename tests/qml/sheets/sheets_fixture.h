#pragma once

// The sheets' QML modules linked into the test itself (so the test's fakes,
// such as the desktop launcher, are the ones the sheets use), a host window
// with a theme, a language and a snack-bar host, and lookups in the visual tree.
#include "config/app_fonts.h"
#include "support/quick_items.h"

#include <QDir>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Flurbeam_UiPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)

namespace flurbeam::test {

class SheetsHost {
public:
    // lang: "en", "fr", "es" or "ar"; dark: the dark theme.
    bool load(const QString& lang = QStringLiteral("en"), bool dark = false, QSize size = QSize(800, 720))
    {
        static bool fonts = (AppFonts::loadBundled(), true);
        Q_UNUSED(fonts);
        view = std::make_unique<QQuickView>();
        view->setInitialProperties({ { QStringLiteral("lang"), lang }, { QStringLiteral("dark"), dark } });
        view->setSource(QUrl::fromLocalFile(
            qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/qml/sheets/SheetsHost.qml")));
        if (view->status() != QQuickView::Ready) {
            qWarning() << view->errors();
            return false;
        }
        view->resize(size);
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }
    QQuickItem* root() const { return view->rootObject(); }
    QQuickItem* find(const char* name) const { return findVisual(view->contentItem(), QLatin1String(name)); }
    // Clicks the item's centre once the layout around it is done.
    void click(QQuickItem* item) const
    {
        QQuickTest::qWaitForPolish(view.get());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(item));
    }
    // The screenshot of the window, saved under the build tree's screens folder.
    QImage shoot(const QString& name) const
    {
        const QImage shot = view->grabWindow();
        const QString out
            = qEnvironmentVariable("FLURBEAM_SCREENS_DIR", QDir::currentPath() + QStringLiteral("/screens"));
        QDir().mkpath(out);
        shot.save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
        return shot;
    }

    std::unique_ptr<QQuickView> view;
};

// An overlay's opening transition is over.
inline bool fullyOpened(QObject* result)
{
    QObject* overlay = result ? qvariant_cast<QObject*>(result->property("overlay")) : nullptr;
    return overlay && overlay->property("fullyOpened").toBool();
}

} // namespace flurbeam::test
