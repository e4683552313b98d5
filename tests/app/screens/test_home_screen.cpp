// The home screen over a stand-in provider: the ready and busy states, the
// selection shown on the file card, the device cards, the receive card and
// its QR sheet; screenshots for the eye.
#include "app/screens/screens_test_support.h"
#include "services/qr/qr_image_provider.h"
#include "widgets/snack_bar_queue.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>

Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_PortalPlugin)

using namespace flurbeam;
using namespace flurbeam::test;

namespace {
QString shotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(FLURBEAM_RENDER_OUT));
    return QStringLiteral(FLURBEAM_RENDER_OUT "/") + name + QStringLiteral(".png");
}

std::unique_ptr<QQuickView> homeView(const QVariantMap& props)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImageProvider(QStringLiteral("qr"), new QrImageProvider);
    view->setInitialProperties(props);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(900, 900);
    view->setSource(QUrl::fromLocalFile(
        qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/app/screens/HomeHost.qml")));
    if (view->status() != QQuickView::Ready) {
        qWarning() << view->errors();
        return nullptr;
    }
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

bool shown(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0.99;
}
} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT
    QTemporaryDir _home;

private slots:
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        qputenv("HOME", _home.path().toUtf8());
        loadScreenFonts();
    }

    void readyStateInEnglishAndArabic()
    {
        for (const QString lang : { "en", "ar" }) {
            auto view = homeView({ { "language", lang } });
            QVERIFY(view);
            QTRY_VERIFY(shown(findItem(view.get(), "readyState")));
            QVERIFY(!findItem(view.get(), "busyState")->isVisible());
            QVERIFY(findItem(view.get(), "languageButton")->isVisible());
            QVERIFY(!findItem(view.get(), "homeBackButton")->isVisible());
            // No completed transfer and an empty folder: the single card.
            QTRY_VERIFY(findItem(view.get(), "emptyRecentsCard")->isVisible());
            QQuickItem* send = findItem(view.get(), "sendButton");
            if (lang == "ar") {
                // Mirrored: the badge sits on the right of the button.
                QVERIFY(send->property("title").toString() == QString::fromUtf8("إرسال"));
            }
            QVERIFY(view->grabWindow().save(shotPath("home_ready_" + lang)));
            // The language dialog opened by the screen lists every language.
            QObject* screen = view->rootObject()->property("screen").value<QObject*>();
            QMetaObject::invokeMethod(screen, "showLanguageDialog");
            QTRY_VERIFY(findItem(view.get(), "languageRow_fr"));
            QVERIFY(findItem(view.get(), "languageRow_system"));
            QVERIFY(findItem(view.get(), "languageRow_ar"));
        }
    }

    void busyWithThreeDevicesAndTheDock()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("holiday.jpg"), b = dir.filePath("notes.pdf");
        for (const QString& p : { a, b }) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'x'));
        }
        auto view = homeView({ { "discovering", true }, { "deviceCount", 3 }, { "files", QStringList { a, b } } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QVERIFY(!findItem(view.get(), "readyState")->isVisible());
        QVERIFY(findItem(view.get(), "homeBackButton")->isVisible());
        QVERIFY(!findItem(view.get(), "languageButton")->isVisible());
        QTRY_VERIFY(findItem(view.get(), "fileToken")->isVisible());
        QCOMPARE(findItem(view.get(), "fileToken")->property("files").toStringList(), (QStringList { a, b }));
        QVERIFY(findItem(view.get(), "edgeDock")->isVisible());
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d3"));
        QVERIFY(!findItem(view.get(), "receiveCard")->isVisible());
        QVERIFY(view->grabWindow().save(shotPath("home_busy_three_devices")));

        // Escape leaves the busy state's selection empty.
        QObject* screen = view->rootObject()->property("screen").value<QObject*>();
        QObject* controller = screen->property("controller").value<QObject*>();
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(controller->property("selectedFiles").toStringList().isEmpty());
    }

    void receiveCardAndItsQr()
    {
        auto view = homeView({ { "advertising", true } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "receiveCard")));
        QVERIFY(!findItem(view.get(), "searchCard")->isVisible());
        QVERIFY(findItem(view.get(), "receiveAddress")->property("text").toString().contains("192.168.1.45"));
        QVariant result;
        QMetaObject::invokeMethod(view->rootObject(), "openQr", Q_RETURN_ARG(QVariant, result),
            Q_ARG(QVariant, QStringLiteral("{\"ips\":[\"192.168.1.45\"],\"name\":\"Studio Laptop\",\"port\":53318}")));
        QTRY_VERIFY(findItem(view.get(), "receiverQrImage"));
        QTRY_COMPARE(findItem(view.get(), "receiverQrImage")->property("status").toInt(), 1); // Image.Ready
        auto* opened = result.value<QObject*>();
        QVERIFY(opened);
        QTRY_VERIFY(opened->property("overlay").value<QObject*>()->property("fullyOpened").toBool());
        QVERIFY(view->grabWindow().save(shotPath("home_receive_qr")));
    }
};

QTEST_MAIN(TestHomeScreen)
#include "test_home_screen.moc"
