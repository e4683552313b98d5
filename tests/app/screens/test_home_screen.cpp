// The home screen over a stand-in provider: the ready and busy states, the
// selection shown on the file card, the device cards, the receive card and
// its QR sheet, the air aura, the incoming ghost card and the edge-portal
// hint; screenshots for the eye.
#include "app/screens/home_flows/flow_fakes.h"
#include "app/screens/screens_test_support.h"
#include "l10n/app_localizations.h"
#include "providers/locale_provider.h"
#include "providers/transfer_provider.h"
#include "screens/home/flows/air_gesture_flow.h"
#include "screens/home/flows/incoming_portal_flow.h"
#include "screens/home/home_controller.h"
#include "services/http/file_handler.h"
#include "services/qr/qr_image_provider.h"
#include "support/fake_timer_source.h"
#include "support/looks.h"
#include "support/settled_frame.h"
#include "support/temp_preferences.h"
#include "text/bidi_helper.h"
#include "widgets/overlay_opener.h"
#include "widgets/snack_bar_queue.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJSValue>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cstdlib>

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
    return hostView(props, { 900, 900 }, QStringLiteral("HomeHost.qml"),
        [](QQmlEngine* engine) { engine->addImageProvider(QStringLiteral("qr"), new QrImageProvider); });
}

bool shown(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0.99;
}

HomeController* controllerOf(QQuickView* view)
{
    QObject* screen = view->rootObject()->property("screen").value<QObject*>();
    return qobject_cast<HomeController*>(screen->property("controller").value<QObject*>());
}

QPoint centre(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// One notch (120) of a wheel, as the window gets it.
void wheel(QQuickView* view, QPoint at, QPoint angle)
{
    QWheelEvent e(at, view->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(view, &e);
}

void click(QQuickView* view, QQuickItem* item)
{
    QTest::mouseClick(
        view, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// The opacity the eye sees: the item's times all its ancestors'.
qreal seenOpacity(QQuickItem* item)
{
    qreal o = 1;
    for (; item; item = item->parentItem())
        o *= item->opacity();
    return o;
}

// `upper` ends (shadow included: its childrenRect) at or above where `lower` starts.
bool stacked(QQuickItem* upper, QQuickItem* lower)
{
    const QRectF drawn = upper->mapRectToScene(upper->childrenRect());
    return drawn.bottom() <= lower->mapToScene(QPointF(0, 0)).y() + 0.5;
}

QString text(QQuickView* view, const char* name)
{
    QQuickItem* item = findItem(view, name);
    return item ? item->property("text").toString() : QString();
}

// An outgoing batch registered with no service to send it: its files end
// as the test says. Returns the files' ids in order.
QStringList sendUnsent(TransferProvider& transfers, const QStringList& files)
{
    (void)transfers.sendFiles(
        NearbyDevice(QStringLiteral("desk"), QStringLiteral("Desk"), QStringLiteral("10.0.0.2"), 53318), files,
        nullptr);
    QStringList ids;
    for (const FileTransfer& t : transfers.currentBatchTransfers())
        ids << t.id();
    return ids;
}

QObject* screenOf(QQuickView* view)
{
    return view->rootObject()->property("screen").value<QObject*>();
}

// The open yes/no dialog's text, empty while none is open.
QString confirmText(QQuickView* view)
{
    QQuickItem* text = findItem(view, "confirmText");
    return text && text->isVisible() ? text->property("text").toString() : QString();
}

// A file in the receive folder, `age` minutes old (the recents show newest first).
QString receivedFile(
    const QString& folder, const QString& name, int age, const QByteArray& bytes = QByteArray(3000, 'x'))
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    f.flush(); // written before the time is set, so closing keeps it
    f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * age), QFileDevice::FileModificationTime);
    return path;
}

QByteArray beachPng()
{
    QImage image(640, 420, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 420);
    sky.setColorAt(0, QColor("#3BA0F0"));
    sky.setColorAt(1, QColor("#F4D58D"));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor("#FFB800"));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(470, 110), 60, 60);
    p.setBrush(QColor("#1F6FB2"));
    p.drawRect(0, 300, 640, 120);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The id of a device a row's signal carried.
QString idOf(QVariant device)
{
    if (device.metaType() == QMetaType::fromType<QJSValue>())
        device = device.value<QJSValue>().toVariant();
    return device.toMap().value("id").toString();
}

// A newcomer whose name sorts before every listed device's.
const QVariantList kNewcomerFirst { QVariantMap {
    { "id", "d0" }, { "name", "Aaron" }, { "displayName", "Aaron" }, { "deviceType", "android" } } };
} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT
    QTemporaryDir _home;
    QTemporaryDir _files;
    std::unique_ptr<TempPreferences> _prefs;
    QPointingDevice* _touch = QTest::createTouchDevice();

    QStringList twoFiles()
    {
        const QString a = _files.filePath("holiday.jpg"), b = _files.filePath("notes.pdf");
        for (const QString& p : { a, b }) {
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(2048, 'x'));
        }
        return { a, b };
    }

private slots:
    // The edge-portal hint shows until it is closed once.
    void init() { _prefs = std::make_unique<TempPreferences>(); }

    void initTestCase()
    {
        QVERIFY(_home.isValid());
        qputenv("HOME", _home.path().toUtf8());
        loadScreenFonts();
    }

    void readyStateInThreeLanguages()
    {
        const QMap<QString, QString> sendTitle { { "en", "SEND" }, { "ar", QString::fromUtf8("إرسال") },
            { "fr", "ENVOYER" } };
        for (const QString lang : { "en", "ar", "fr" }) {
            auto view = homeView({ { "language", lang } });
            QVERIFY(view);
            QTRY_VERIFY(shown(findItem(view.get(), "readyState")));
            QVERIFY(!findItem(view.get(), "busyState")->isVisible());
            QVERIFY(findItem(view.get(), "languageButton")->isVisible());
            QVERIFY(!findItem(view.get(), "homeBackButton")->isVisible());
            // No completed transfer and an empty folder: the single card.
            QTRY_VERIFY(findItem(view.get(), "emptyRecentsCard")->isVisible());
            // The button's title follows the language; "Recents" is English in every language.
            QCOMPARE(findItem(view.get(), "sendButton")->property("title").toString(), sendTitle[lang]);
            QCOMPARE(findItem(view.get(), "recentsTitle")->property("text").toString(), QStringLiteral("Recents"));
            QVERIFY(view->grabWindow().save(shotPath("home_ready_" + lang)));
            // The language dialog opened by the screen lists every language.
            QObject* screen = view->rootObject()->property("screen").value<QObject*>();
            QMetaObject::invokeMethod(screen, "showLanguageDialog");
            QTRY_VERIFY(findItem(view.get(), "languageRow_fr"));
            QTRY_VERIFY(findItem(view.get(), "languageRow_fr")->isVisible());
            QVERIFY(view->grabWindow().save(shotPath("home_language_" + lang)));
            QVERIFY(findItem(view.get(), "languageRow_system"));
            QVERIFY(findItem(view.get(), "languageRow_ar"));
        }
    }

    // The preference folder cannot be made: the dialog closes, the language
    // stays, and an error says why.
    void languageThatCannotBeStoredSaysSo()
    {
        QVERIFY(_prefs->blockSaving());
        LocaleProvider locale([] { return QStringList { QStringLiteral("en") }; });
        SnackBarQueue* bars = SnackBarQueue::instance();
        bars->clear();
        const auto clear = qScopeGuard([bars] { bars->clear(); });
        auto view = homeView({ { "language", "fr" } });
        QVERIFY(view);
        QObject* screen = screenOf(view.get());
        screen->setProperty("localeProvider", QVariant::fromValue<QObject*>(&locale));
        QMetaObject::invokeMethod(screen, "showLanguageDialog");
        QTRY_VERIFY(shown(findItem(view.get(), "languageRow_es")));
        click(view.get(), findItem(view.get(), "languageRow_es"));
        QTRY_COMPARE(bars->text(),
            QString::fromUtf8("Impossible de changer de langue\u00a0: les paramètres ne peuvent pas être enregistrés"));
        QCOMPARE(bars->kind(), QStringLiteral("error"));
        QTRY_VERIFY(!findItem(view.get(), "languageRow_es") || !findItem(view.get(), "languageRow_es")->isVisible());
        QCOMPARE(locale.currentCode(), QStringLiteral("system"));
    }

    // Pictures show their thumbnail, other kinds their icon above the labels
    // (never under them, whatever the script); a picture opens in the viewer,
    // whose Share sends it and gives the selection back after.
    void recentCardsWithThumbnailsAndTheViewer()
    {
        QTemporaryDir folder;
        FileHandler::setDownloadsDirectoryOverride(folder.path());
        const auto reset = qScopeGuard([] { FileHandler::setDownloadsDirectoryOverride(QString()); });
        const QString beach = receivedFile(folder.path(), "beach.png", 1, beachPng());
        const QString trip = QString::fromUtf8("رحلة الصيف إلى الشاطئ مع العائلة والأصدقاء.txt");
        receivedFile(folder.path(), trip, 2);
        const QString report = receivedFile(folder.path(), "Quarterly report.pdf", 3);
        receivedFile(folder.path(), "song.mp3", 4);
        receivedFile(folder.path(), "notes.bin", 5);
        RecordingLauncher launcher;
        DesktopLauncher::setInstance(&launcher);
        const auto unset = qScopeGuard([] { DesktopLauncher::setInstance(nullptr); });

        for (const QString lang : { "en", "ar" }) {
            auto view = homeView({ { "language", lang } });
            QVERIFY(view);
            QTRY_COMPARE(controllerOf(view.get())->property("recentItems").toList().size(), 5);
            QQuickItem* list = findItem(view.get(), "recentList");
            QTRY_VERIFY(list->isVisible());
            QVERIFY(!findItem(view.get(), "emptyRecentsCard")->isVisible());
            // English in every language, beside the translated "Received Files".
            QCOMPARE(findItem(view.get(), "recentsTitle")->property("text").toString(), QStringLiteral("Recents"));
            // The picture is decoded into its card.
            QQuickItem* beachCard = nullptr;
            QTRY_VERIFY((beachCard = findItem(view.get(), "recentCard_beach.png")));
            QTRY_VERIFY((findVisual(beachCard, "pictureA") && findVisual(beachCard, "pictureA")->isVisible())
                || (findVisual(beachCard, "pictureB") && findVisual(beachCard, "pictureB")->isVisible()));
            for (const QString& name : { trip, QStringLiteral("Quarterly report.pdf"), QStringLiteral("notes.bin") }) {
                QQuickItem* card = nullptr;
                QTRY_VERIFY2((card = findItem(view.get(), "recentCard_" + name)), qPrintable(name));
                QQuickItem* icon = nullptr;
                QTRY_VERIFY2(
                    (icon = findVisual(card, "recentKindIcon")) && icon->isVisible(), qPrintable(lang + " " + name));
                QQuickItem* label = findVisual(card, "recentName");
                const qreal iconBottom = icon->mapToItem(card, QPointF(0, icon->height())).y();
                const qreal labelTop = label->mapToItem(card, QPointF(0, 0)).y();
                QVERIFY2(iconBottom <= labelTop, qPrintable(lang + ": icon over the label of " + name));
            }
            QVERIFY(view->grabWindow().save(shotPath("home_recents_" + lang)));

            // A document opens with the desktop.
            launcher.calls.clear();
            QVERIFY(clickItem(view.get(), findItem(view.get(), "recentCard_Quarterly report.pdf")));
            QTRY_COMPARE(launcher.calls, QStringList { "openFile:" + report });

            // The picture opens in the viewer; Share sends that card's file
            // and the earlier selection comes back when it leaves.
            QObject* controller = controllerOf(view.get());
            QMetaObject::invokeMethod(controller, "setSelection", Q_ARG(QStringList, QStringList { report }));
            QVERIFY(clickItem(view.get(), beachCard));
            QObject* viewerPopup = view->rootObject()->findChild<QObject*>("recentViewer");
            QVERIFY(viewerPopup);
            QTRY_VERIFY(viewerPopup->property("opened").toBool());
            QTRY_VERIFY(findItem(view.get(), "imageView") && findItem(view.get(), "imageView")->isVisible());
            QObject* picture = viewerPopup->property("picture").value<QObject*>();
            QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
            QVERIFY(view->grabWindow().save(shotPath("home_recent_viewer_" + lang)));
            QMetaObject::invokeMethod(viewerPopup, "share");
            QTRY_COMPARE(controller->property("selectedFiles").toStringList(), QStringList { beach });
            QMetaObject::invokeMethod(controller, "removeFile", Q_ARG(QString, beach));
            QCOMPARE(controller->property("selectedFiles").toStringList(), QStringList { report });
        }
    }

    // A card's send arrow makes its file the selection and opens nothing (no
    // viewer for a picture, no program for a document); the rest of the card opens.
    void recentSendArrowOnlySends()
    {
        QTemporaryDir folder;
        FileHandler::setDownloadsDirectoryOverride(folder.path());
        const auto reset = qScopeGuard([] { FileHandler::setDownloadsDirectoryOverride(QString()); });
        const QString beach = receivedFile(folder.path(), "beach.png", 1, beachPng());
        const QString report = receivedFile(folder.path(), "report.pdf", 2);
        RecordingLauncher launcher;
        DesktopLauncher::setInstance(&launcher);
        const auto unset = qScopeGuard([] { DesktopLauncher::setInstance(nullptr); });
        auto view = homeView({ { "language", "en" } });
        QVERIFY(view);
        HomeController* controller = controllerOf(view.get());
        QTRY_COMPARE(controller->property("recentItems").toList().size(), 2);
        const auto viewerOpen = [&] {
            QObject* viewer = view->rootObject()->findChild<QObject*>("recentViewer");
            return viewer && viewer->property("visible").toBool();
        };
        for (const QString& path : { beach, report }) {
            const QString name = QFileInfo(path).fileName();
            QQuickItem* card = nullptr;
            QTRY_VERIFY((card = findItem(view.get(), "recentCard_" + name)));
            QTRY_VERIFY(waitForSettledFrame(view.get()));
            launcher.calls.clear();
            QVERIFY(clickItem(view.get(), findVisual(card, "recentSendButton")));
            QTRY_COMPARE(controller->selectedFiles(), QStringList { path });
            // Whatever the tap would have opened had its turn by now.
            QTRY_VERIFY(waitForSettledFrame(view.get()));
            QVERIFY2(launcher.calls.isEmpty(), qPrintable(name + ": " + launcher.calls.join(", ")));
            QVERIFY2(!viewerOpen(), qPrintable(name));

            // The name, away from the arrow, opens.
            controller->clearSelection();
            QVERIFY(clickItem(view.get(), findVisual(card, "recentName")));
            if (path == beach) {
                QTRY_VERIFY(viewerOpen());
                QMetaObject::invokeMethod(view->rootObject()->findChild<QObject*>("recentViewer"), "close");
                QTRY_VERIFY(!viewerOpen());
            } else {
                QTRY_COMPARE(launcher.calls, QStringList { "openFile:" + report });
            }
            QVERIFY(controller->selectedFiles().isEmpty());
        }
    }

    // A recent file the desktop has no program for: a red bar says so, in the
    // screen's language.
    void recentThatNothingOpensSaysSo()
    {
        QTemporaryDir folder;
        FileHandler::setDownloadsDirectoryOverride(folder.path());
        const auto reset = qScopeGuard([] { FileHandler::setDownloadsDirectoryOverride(QString()); });
        const QString clip = receivedFile(folder.path(), "clip.mp4", 1);
        RecordingLauncher launcher;
        launcher.refuses = true;
        DesktopLauncher::setInstance(&launcher);
        const auto unset = qScopeGuard([] {
            DesktopLauncher::setInstance(nullptr);
            SnackBarQueue::instance()->clear();
        });
        const QMap<QString, QString> said { { "en", "No application can open this file" },
            { "ar", QString::fromUtf8("لا يوجد تطبيق يمكنه فتح هذا الملف") } };
        for (const QString lang : { "en", "ar" }) {
            SnackBarQueue::instance()->clear();
            auto view = homeView({ { "language", lang }, { "bars", true } });
            QVERIFY(view);
            QQuickItem* card = nullptr;
            QTRY_VERIFY((card = findItem(view.get(), "recentCard_clip.mp4")));
            QTRY_VERIFY(waitForSettledFrame(view.get()));
            launcher.calls.clear();
            QVERIFY(clickItem(view.get(), findVisual(card, "recentName")));
            QTRY_COMPARE(launcher.calls, QStringList { "openFile:" + clip });
            QTRY_COMPARE(SnackBarQueue::instance()->text(), said[lang]);
            QCOMPARE(SnackBarQueue::instance()->kind(), QStringLiteral("error"));
            QTRY_VERIFY(shown(findItem(view.get(), "snackBar")));
            QTRY_VERIFY(waitForSettledFrame(view.get()));
            QVERIFY(view->grabWindow().save(shotPath("home_open_failed_" + lang)));
        }
    }

    // A batch of four files that ends out of sight, each file ending as the
    // row says: the screen and the tray are told how many were not
    // transferred, each file counted once (a cancelled file is among the
    // failed ones already).
    void notTransferredCountsEachFileOnce_data()
    {
        QTest::addColumn<QString>("ends"); // one letter a file: c(ompleted), f(ailed), x (cancelled)
        QTest::addColumn<int>("told");
        QTest::newRow("three cancelled") << "cxxx" << 3;
        QTest::newRow("all cancelled") << "xxxx" << 4;
        QTest::newRow("failed and cancelled") << "ffxc" << 3;
        QTest::newRow("one failed") << "cccf" << 1;
        QTest::newRow("all arrived") << "cccc" << 0;
    }
    void notTransferredCountsEachFileOnce()
    {
        QFETCH(QString, ends);
        QFETCH(int, told);
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 4; ++i)
            files << receivedFile(dir.path(), QStringLiteral("f%1.bin").arg(i), 1);
        TransferProvider transfers;
        HomeController home;
        home.setTransferProvider(&transfers);
        QSignalSpy said(&home, &HomeController::batchEndedIncomplete);
        const auto ids = sendUnsent(transfers, files);
        for (int i = 0; i < 4; ++i) {
            if (ends[i] == 'c')
                transfers.markTransferCompleted(ids[i], files[i]);
            else if (ends[i] == 'f')
                transfers.markTransferFailed(ids[i], QStringLiteral("Connection lost"));
            else
                transfers.markTransferCancelled(ids[i]);
        }
        QVERIFY(transfers.isBatchComplete());
        QCOMPARE(home.unseenFailureCount(), told);
        QCOMPARE(said.isEmpty() ? 0 : said.last().at(0).toInt(), told);
    }

    // The bar of a batch that ended badly out of sight stays until it is
    // closed or VIEW is taken (however long it stands; the snack bars' clock
    // runs on), in both themes and both directions: in Arabic the text starts
    // at the right and the buttons sit at the left end. Meanwhile the tray's
    // tooltip says it, and a notification told it while the window was hidden.
    void incompleteBatchBarStaysUntilClosedOrViewed()
    {
        FakeTimerSource clock;
        SnackBarQueue* bars = SnackBarQueue::instance();
        bars->setTimerSource(&clock);
        HomeController::TrayNotices& tray = HomeController::trayNotices();
        const HomeController::TrayNotices real = tray;
        bool outOfSight = true;
        QStringList notices;
        QList<QStringList> notified;
        tray.windowOutOfSight = [&] { return outOfSight; };
        tray.setNotice = [&](const QString& text) { notices << text; };
        tray.notify = [&](const QString& title, const QString& message) { notified << QStringList { title, message }; };
        const auto restore = qScopeGuard([&] {
            tray = real;
            bars->setTimerSource(nullptr);
            bars->clear();
        });
        const QMap<QString, QString> said { { "en", "Transfer incomplete: 3 files not transferred" },
            { "ar", QString::fromUtf8("لم يكتمل النقل، الملفات غير المنقولة: 3 ملفات") } };
        const QMap<QString, QStringList> toast {
            { "en", { "Transfer incomplete", "3 files not transferred. Open Flurbeam to see which." } },
            { "ar",
                { QString::fromUtf8("لم يكتمل النقل"),
                    QString::fromUtf8("الملفات غير المنقولة: 3 ملفات. افتح Flurbeam لمعرفة التفاصيل.") } }
        };
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 4; ++i)
            files << receivedFile(dir.path(), QStringLiteral("part%1.bin").arg(i), 1);
        for (const QString lang : { "en", "ar" }) {
            for (const bool dark : { false, true }) {
                const QString where = lang + (dark ? " dark" : " light");
                notices.clear();
                notified.clear();
                auto view = homeView({ { "language", lang }, { "dark", dark }, { "bars", true } });
                QVERIFY(view);
                QTRY_VERIFY(shown(findItem(view.get(), "readyState")));
                TransferProvider transfers;
                HomeController* home = controllerOf(view.get());
                home->setTransferProvider(&transfers);
                // Hidden in the tray, a send of four: one arrives, three are cancelled.
                outOfSight = true;
                const auto ids = sendUnsent(transfers, files);
                transfers.markTransferCompleted(ids[0], files[0]);
                transfers.markTransfersCancelled({ ids[1], ids[2], ids[3] });
                QTRY_VERIFY(transfers.isBatchComplete());
                QCOMPARE(notified, QList<QStringList> { toast[lang] });
                QCOMPARE(notices, QStringList { said[lang] });
                // Back in sight: the bar, long after any snack bar would have gone.
                outOfSight = false;
                QQuickItem* bar = findItem(view.get(), "incompleteBar");
                QTRY_VERIFY(shown(bar));
                clock.advance(60 * 60 * 1000);
                QCoreApplication::processEvents();
                QVERIFY2(shown(bar), qPrintable(where));
                QQuickItem* text = findVisual(bar, "incompleteBarText");
                QQuickItem* viewButton = findVisual(bar, "incompleteBarView");
                QQuickItem* close = findVisual(bar, "incompleteBarClose");
                QVERIFY(text && viewButton && close);
                QCOMPARE(text->property("text").toString(), said[lang]);
                QTRY_VERIFY(waitForSettledFrame(view.get()));
                const QRectF t = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
                const QRectF v = viewButton->mapRectToScene(QRectF(0, 0, viewButton->width(), viewButton->height()));
                const QRectF c = close->mapRectToScene(QRectF(0, 0, close->width(), close->height()));
                if (lang == "ar") {
                    QVERIFY2(c.right() <= v.left() && v.right() <= t.left(), qPrintable(where));
                    QCOMPARE(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
                } else {
                    QVERIFY2(t.right() <= v.left() && v.right() <= c.left(), qPrintable(where));
                }
                QVERIFY(
                    view->grabWindow().save(shotPath("home_batch_incomplete_" + lang + (dark ? "_dark" : "_light"))));
                // Closing (light) or VIEW (dark) ends it, on the tray as well.
                QSignalSpy pushed(home, &HomeController::transferScreenRequested);
                click(view.get(), dark ? viewButton : close);
                QTRY_VERIFY(!bar->isVisible());
                QCOMPARE(pushed.count(), dark ? 1 : 0);
                QCOMPARE(notices.last(), QString());
                QCOMPARE(home->unseenFailureCount(), 0);
                home->setTransferProvider(nullptr);
            }
        }
    }

    // Out of sight, a failure's bar and tooltip follow a language switch; the
    // transfer screen showing that batch counts as seeing it. A failure on the
    // transfer screen of a hidden window is told by a notification alone.
    void incompleteBatchNoticeFollowsLanguageAndGoesWhenSeen()
    {
        HomeController::TrayNotices& tray = HomeController::trayNotices();
        const HomeController::TrayNotices real = tray;
        QStringList notices;
        QStringList notified;
        tray.windowOutOfSight = [] { return true; };
        tray.setNotice = [&](const QString& text) { notices << text; };
        tray.notify = [&](const QString& title, const QString&) { notified << title; };
        const auto restore = qScopeGuard([&] { tray = real; });
        QTemporaryDir dir;
        const QString file = receivedFile(dir.path(), QStringLiteral("one.bin"), 1);
        TransferProvider transfers;
        HomeController home;
        home.setTransferProvider(&transfers);
        AppLocalizations* en = AppLocalizations::lookupAppLocalizations(QStringLiteral("en"));
        AppLocalizations* fr = AppLocalizations::lookupAppLocalizations(QStringLiteral("fr"));
        home.setLocalizations(en);
        const auto ids = sendUnsent(transfers, { file });
        transfers.markTransferFailed(ids[0], QStringLiteral("Connection lost"));
        QCOMPARE(notices, QStringList { "Transfer incomplete: 1 file not transferred" });
        home.setLocalizations(fr);
        QCOMPARE(notices.last(), QString::fromUtf8("Transfert incomplet : 1 fichier en échec"));
        // The bottom bar's arrow (or anything else) shows the transfer screen with it: seen.
        transfers.setTransferScreenVisible(true);
        QCOMPARE(home.unseenFailureCount(), 0);
        QCOMPARE(notices.last(), QString());
        transfers.setTransferScreenVisible(false);
        QCOMPARE(home.unseenFailureCount(), 0);
        QCOMPARE(notified, QStringList { "Transfer incomplete" });

        // The window hidden with the transfer screen on top: the screen shows
        // the failure when the window is back, the tray tells it meanwhile.
        transfers.setTransferScreenVisible(true);
        const auto more = sendUnsent(transfers, { file });
        transfers.markTransferFailed(more[0], QStringLiteral("Connection lost"));
        QCOMPARE(notified, (QStringList { "Transfer incomplete", "Transfert incomplet" }));
        QCOMPARE(home.unseenFailureCount(), 0);
        QCOMPARE(notices.last(), QString());
    }

    // A send to a device that has left says so in the screen's language,
    // the name kept in its own direction.
    void aDeviceThatLeftIsSaidGone_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said");
        QTest::newRow("en") << "en" << QStringLiteral("\u2066Fig\u2069 is no longer nearby.");
        QTest::newRow("fr") << "fr" << QStringLiteral("\u2066Fig\u2069 n'est plus à proximité.");
        QTest::newRow("es") << "es" << QStringLiteral("\u2066Fig\u2069 ya no está cerca.");
        QTest::newRow("ar") << "ar" << QStringLiteral("لم يعد \u2066Fig\u2069 قريبًا.");
    }
    void aDeviceThatLeftIsSaidGone()
    {
        QFETCH(QString, language);
        QFETCH(QString, said);
        SnackBarQueue* bars = SnackBarQueue::instance();
        const auto clear = qScopeGuard([bars] { bars->clear(); });
        bars->clear();
        auto view = homeView({ { "language", language }, { "dark", language == "ar" }, { "bars", true },
            { "discovering", true }, { "deviceCount", 3 } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        emit controllerOf(view.get())->deviceGone(QStringLiteral("\u2066Fig\u2069"));
        QCOMPARE(bars->text(), said);
        QCOMPARE(bars->kind(), QStringLiteral("error"));
        QQuickItem* bar = nullptr;
        QTRY_VERIFY((bar = findItem(view.get(), "snackBar")) && shown(bar));
        QTRY_VERIFY(waitForSettledFrame(view.get()));
        QVERIFY(view->grabWindow().save(shotPath("home_device_gone_" + language)));
    }

    // Sending a recent file would end receive mode while files arrive: asked
    // first; declining keeps the batch, confirming stops receiving.
    void recentSendDuringAnIncomingBatchAsksFirst()
    {
        QTemporaryDir dir;
        const QString file = receivedFile(dir.path(), "photo.jpg", 1);
        for (const QString lang : { "en", "ar" }) {
            auto view = homeView({ { "language", lang }, { "advertising", true }, { "incomingBatch", true } });
            QVERIFY(view);
            QObject* controller = controllerOf(view.get());
            QMetaObject::invokeMethod(screenOf(view.get()), "sendRecent", Q_ARG(QVariant, file));
            QTRY_VERIFY(!confirmText(view.get()).isEmpty());
            QCOMPARE(confirmText(view.get()), QStringLiteral("Files are arriving. Stop receiving and cancel them?"));
            QCOMPARE(findItem(view.get(), "confirmText")->property("effectiveHorizontalAlignment").toInt(),
                int(lang == "ar" ? Qt::AlignRight : Qt::AlignLeft));
            QTRY_VERIFY(findItem(view.get(), "confirmYes")->isVisible());
            QVERIFY(view->grabWindow().save(shotPath("home_leave_receive_" + lang)));
            QVERIFY(clickItem(view.get(), findItem(view.get(), "confirmNo")));
            QTRY_VERIFY(confirmText(view.get()).isEmpty());
            QCOMPARE(view->rootObject()->property("stopReceivingCalls").toInt(), 0);
            QVERIFY(controller->property("selectedFiles").toStringList().isEmpty());

            QMetaObject::invokeMethod(screenOf(view.get()), "sendRecent", Q_ARG(QVariant, file));
            QTRY_VERIFY(findItem(view.get(), "confirmYes") && findItem(view.get(), "confirmYes")->isVisible());
            QVERIFY(clickItem(view.get(), findItem(view.get(), "confirmYes")));
            QTRY_COMPARE(controller->property("selectedFiles").toStringList(), QStringList { file });
            QCOMPARE(view->rootObject()->property("stopReceivingCalls").toInt(), 1);
        }
    }

    // A scanned code naming a hotspot asks before joining it; declined, the
    // device is not reached; joined with files selected, the send asks too.
    void scannedHotspotAsksBeforeJoining()
    {
        const QString code = QStringLiteral("flurbeam://192.168.49.1:53318?ssid=DIRECT-Q7-GlimAB12&pass=pw345678");
        for (const QString lang : { "en", "ar", "fr", "es" }) {
            auto view = homeView({ { "language", lang } });
            QVERIFY(view);
            QObject* screen = screenOf(view.get());
            QMetaObject::invokeMethod(screen, "connectScanned", Q_ARG(QVariant, code));
            QTRY_VERIFY(confirmText(view.get()).contains("GlimAB12"));
            QTRY_VERIFY(findItem(view.get(), "confirmYes")->isVisible());
            QVERIFY(view->grabWindow().save(shotPath("home_join_hotspot_" + lang)));
            // The question is English: so are both its answers, in every language.
            const auto answers = [&] {
                return QStringList { findItem(view.get(), "confirmYes")->property("label").toString(),
                    findItem(view.get(), "confirmNo")->property("label").toString() };
            };
            QCOMPARE(answers(), (QStringList { "Join", "Cancel" }));
            QVERIFY(clickItem(view.get(), findItem(view.get(), "confirmNo")));
            QTRY_COMPARE(view->rootObject()->property("joinAnswers").toList(), QVariantList { false });
            QTRY_VERIFY(confirmText(view.get()).isEmpty());

            QMetaObject::invokeMethod(
                controllerOf(view.get()), "setSelection", Q_ARG(QStringList, QStringList { "/tmp/holiday.jpg" }));
            QMetaObject::invokeMethod(screen, "connectScanned", Q_ARG(QVariant, code));
            QTRY_VERIFY(confirmText(view.get()).contains("GlimAB12"));
            QTRY_VERIFY(findItem(view.get(), "confirmYes")->isVisible());
            QVERIFY(clickItem(view.get(), findItem(view.get(), "confirmYes")));
            QTRY_VERIFY(confirmText(view.get()).contains("Receiver PC"));
            QCOMPARE(view->rootObject()->property("joinAnswers").toList(), (QVariantList { false, true }));
            QTRY_VERIFY(findItem(view.get(), "confirmYes")->isVisible());
            QCOMPARE(answers(), (QStringList { "Send", "Cancel" }));
            QVERIFY(view->grabWindow().save(shotPath("home_qr_send_" + lang)));
            // Closing the transfer screen to the main menu empties the selection.
            QMetaObject::invokeMethod(view->rootObject(), "closeTransferToMainMenu");
            QTRY_VERIFY(controllerOf(view.get())->selectedFiles().isEmpty());
        }
    }

    // The busy state's texts in Arabic, mirrored, two files with their
    // drag-all pill (a look for the eye).
    void busyInArabic()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("holiday.jpg"), b = dir.filePath("notes.pdf");
        for (const QString& p : { a, b }) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'x'));
        }
        auto view = homeView(
            { { "language", "ar" }, { "discovering", true }, { "deviceCount", 2 }, { "files", QStringList { a, b } } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QTRY_VERIFY(findItem(view.get(), "fileToken")->isVisible());
        // English texts still start at the layout's leading (right) side.
        QCOMPARE(text(view.get(), "discoveredDevicesTitle"), QStringLiteral("DISCOVERED DEVICES"));
        for (const char* name : { "discoveredDevicesTitle", "edgePortalHintText" })
            QCOMPARE(findItem(view.get(), name)->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
        view->resize(900, 1100); // the search card too
        QTRY_COMPARE(view->rootObject()->height(), 1100.0);
        QVERIFY(view->grabWindow().save(shotPath("home_busy_ar")));
    }

    // Without devices or a LAN address: the hotspot guide, the open search
    // card and the typed-address dialog, in Arabic (a look for the eye).
    void noNetworkGuidesInArabic()
    {
        auto view = homeView({ { "language", "ar" }, { "discovering", true }, { "lanIp", false } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QObject* screen = screenOf(view.get());
        screen->setProperty("searchCardExpanded", true);
        QTRY_VERIFY(findItem(view.get(), "scanQrButton")->isVisible());
        view->resize(900, 1100);
        QTRY_COMPARE(view->rootObject()->height(), 1100.0);
        QVERIFY(view->grabWindow().save(shotPath("home_guides_ar")));
        QMetaObject::invokeMethod(screen, "showManualIpDialog");
        QTRY_VERIFY(findItem(view.get(), "manualIpField") && findItem(view.get(), "manualIpField")->isVisible());
        // The field's icon and its room are on the leading (right) side.
        QQuickItem* field = findItem(view.get(), "manualIpField");
        QQuickItem* icon = findItem(view.get(), "textFieldIcon");
        QVERIFY(field && icon);
        QCOMPARE_GT(icon->mapToItem(field, QPointF(icon->width() / 2, 0)).x(), field->width() / 2);
        QCOMPARE_GT(field->property("rightPadding").toReal(), field->property("leftPadding").toReal());
        QVERIFY(view->grabWindow().save(shotPath("home_ip_dialog_ar")));
    }

    // The error bar goes by what the error is, not by its words: only the
    // missing network hides itself once one is ready; a bar closed by hand
    // leaves nothing behind that hides the next one; FIX opens the settings.
    void errorBarGoesByItsKind()
    {
        RecordingLauncher launcher;
        DesktopLauncher::setInstance(&launcher);
        const auto unset = qScopeGuard([] { DesktopLauncher::setInstance(nullptr); });
        SnackBarQueue* bars = SnackBarQueue::instance();
        bars->clear();
        auto view = homeView({ { "networkReady", false } });
        QVERIFY(view);
        QObject* host = view->rootObject();
        const auto raise = [&](const QString& message, bool noNetwork) {
            host->setProperty("networkReady", false);
            QMetaObject::invokeMethod(host, "raiseError", Q_ARG(QVariant, message), Q_ARG(QVariant, noNetwork));
            QTRY_COMPARE(bars->text(), message);
            QCOMPARE(bars->kind(), QString("error"));
        };
        const auto networkComesBack = [&] {
            host->setProperty("networkReady", true);
            QMetaObject::invokeMethod(host, "notifyDevices");
            QTest::qWait(50); // the screen looks after the notification's turn
        };

        raise("No network found. Connect to Wi-Fi or turn on your hotspot.", true);
        networkComesBack();
        QTRY_VERIFY(!bars->showing());

        raise("Could not start discovery: network unreachable", false); // names "network", is not the missing one
        networkComesBack();
        QCOMPARE(bars->text(), QString("Could not start discovery: network unreachable"));
        bars->triggerAction();
        QVERIFY(!bars->showing());
        // No per-application page here: the network settings.
        QCOMPARE(launcher.calls, QStringList { "openNetworkSettings" });

        raise("No network found. Connect to Wi-Fi or turn on your hotspot.", true);
        bars->hideCurrent(); // swiped away
        bars->show("Paired with Desk", 4000, "success");
        networkComesBack();
        QCOMPARE(bars->text(), QString("Paired with Desk"));
        bars->clear();
    }

    // Ctrl+O picks files on the home screen only, not from a screen above it.
    void shortcutsOnlyOnTheHomeScreen()
    {
        auto view = hostView({}, { 900, 900 }, QStringLiteral("HomeStackHost.qml"));
        QVERIFY(view);
        QObject* stack = view->rootObject();
        QMetaObject::invokeMethod(stack, "pushOther");
        QTRY_VERIFY(findItem(view.get(), "otherScreen") && findItem(view.get(), "otherScreen")->isVisible());
        QTest::keyClick(view.get(), Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_O, Qt::MetaModifier);
        QCOMPARE(stack->property("boostCalls").toInt(), 0);
        QMetaObject::invokeMethod(stack, "popOther");
        QTRY_VERIFY(!findItem(view.get(), "otherScreen"));
        QTest::keyClick(view.get(), Qt::Key_O, Qt::ControlModifier);
        QTRY_COMPARE(stack->property("boostCalls").toInt(), 1);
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
        QVERIFY(stacked(findItem(view.get(), "radar"), findItem(view.get(), "fileToken"))); // caption not covered
        const QImage busy = view->grabWindow();
        QVERIFY(busy.save(shotPath("home_busy_three_devices")));
        // The type badges are drawn by every renderer (here the software one):
        // a badge's corner area shows its group's colour, not the white card.
        std::function<QQuickItem*(QQuickItem*)> shownBadge = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == QLatin1String("fileTypeBadge") && item->isVisible())
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = shownBadge(child))
                    return found;
            return nullptr;
        };
        QQuickItem* badge = shownBadge(view->contentItem());
        QVERIFY(badge);
        const QPointF inside = badge->mapToScene(QPointF(badge->width() * 0.2, badge->height() * 0.8));
        const QColor seen = busy.pixelColor((inside * busy.devicePixelRatio()).toPoint());
        QVERIFY2(seen.saturation() > 80, qPrintable(seen.name()));

        // Escape leaves the busy state's selection empty.
        QObject* screen = view->rootObject()->property("screen").value<QObject*>();
        QObject* controller = screen->property("controller").value<QObject*>();
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_VERIFY(controller->property("selectedFiles").toStringList().isEmpty());
    }

    // Thirteen devices do not fit: the wheel over their row, turned down or
    // sideways, moves the row sideways, towards its end in either layout
    // direction; at the row's start the page gets the wheel.
    void deviceRowFollowsTheWheel_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right") << "en";
        QTest::newRow("right to left") << "ar";
    }
    void deviceRowFollowsTheWheel()
    {
        QFETCH(QString, language);
        const bool rtl = language == "ar";
        auto view = homeView({ { "language", language }, { "discovering", true }, { "deviceCount", 13 } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QQuickItem* list = findItem(view.get(), "deviceList");
        QTRY_COMPARE(list->property("count").toInt(), 13);
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d1"));
        const QPoint at = centre(list);
        QVERIFY(QRect(QPoint(), view->size()).contains(at));
        const auto x = [list] { return list->property("contentX").toReal(); };
        const qreal start = x();
        // Towards the end: contentX grows, or shrinks when the row runs to the left.
        const auto towardsEnd = [rtl](qreal from, qreal to) { return rtl ? to < from : to > from; };
        for (int i = 0; i < 5; ++i)
            wheel(view.get(), at, QPoint(0, -120));
        const qreal down = x();
        QVERIFY2(towardsEnd(start, down), qPrintable(QStringLiteral("%1 -> %2").arg(start).arg(down)));
        // Sideways, back towards the start (a sideways wheel goes the way it turns).
        wheel(view.get(), at, QPoint(rtl ? -120 : 120, 0));
        QVERIFY(towardsEnd(x(), down));
        wheel(view.get(), at, QPoint(rtl ? 120 : -120, 0));
        wheel(view.get(), at, QPoint(rtl ? 120 : -120, 0));
        QVERIFY(towardsEnd(down, x()));
        // Back at the start, the row stays there.
        for (int i = 0; i < 20; ++i)
            wheel(view.get(), at, QPoint(0, 120));
        QCOMPARE(x(), start);
    }

    // A device that sorts first arrives while a file card is held still over
    // a device card: the row keeps its cards until the drop, which reaches
    // the card under the pointer, the one highlighted; then the newcomer shows.
    void aDeviceArrivingDuringADragMovesNoCard()
    {
        auto view = homeView({ { "discovering", true }, { "deviceCount", 3 }, { "files", twoFiles() } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QTRY_VERIFY(findItem(view.get(), "fileToken")->isVisible());
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d2"));
        QTRY_VERIFY(waitForSettledFrame(view.get()));
        QQuickItem* row = findItem(view.get(), "deviceRow");
        QSignalSpy dropped(row, SIGNAL(filesDropped(QVariant, QVariant)));
        const QPoint from = centre(findItem(view.get(), "fileCard:holiday.jpg"));
        const QPoint to = centre(findItem(view.get(), "deviceCard_d2"));
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 30; ++i)
            QTest::mouseMove(view.get(), from + (to - from) * i / 30);
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d2")->property("hovered").toBool());
        view->rootObject()->setProperty("firstDevices",
            QVariantList { QVariantMap {
                { "id", "d0" }, { "name", "Aaron" }, { "displayName", "Aaron" }, { "deviceType", "android" } } });
        QCoreApplication::processEvents();
        QVERIFY(findItem(view.get(), "deviceCard_d2")->property("hovered").toBool());
        QVERIFY(!findItem(view.get(), "deviceCard_d0"));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
        QTRY_COMPARE(dropped.size(), 1);
        QVariant device = dropped.at(0).at(0);
        if (device.metaType() == QMetaType::fromType<QJSValue>())
            device = device.value<QJSValue>().toVariant();
        QCOMPARE(device.toMap().value("id").toString(), QString("d2"));
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d0"));
    }

    // The pointer rests on a card (Office PC, the second) when a device that
    // sorts first arrives or the first one leaves: while the pointer is over
    // the row its cards stay, and the click goes to the card aimed at; once
    // the pointer has left the row, the list shows as it is now.
    void aChangedListMovesNoCardUnderThePointer_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("arrival");
        QTest::newRow("arrival, left to right") << "en" << false << true;
        QTest::newRow("arrival, right to left") << "ar" << true << true;
        QTest::newRow("departure, left to right") << "en" << true << false;
        QTest::newRow("departure, right to left") << "ar" << false << false;
    }
    void aChangedListMovesNoCardUnderThePointer()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(bool, arrival);
        const QString shot = QStringLiteral("home_row_%1_%2_%3_")
                                 .arg(arrival ? "arrival" : "departure", language, dark ? "dark" : "light");
        auto view
            = homeView({ { "language", language }, { "dark", dark }, { "discovering", true }, { "deviceCount", 3 } });
        QVERIFY(view);
        view->resize(900, 1000); // the row whole in the window
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d3"));
        QTRY_VERIFY(waitForSettledFrame(view.get()));
        QQuickItem* row = findItem(view.get(), "deviceRow");
        QSignalSpy tapped(row, SIGNAL(deviceTapped(QVariant)));
        const QPoint at = centre(findItem(view.get(), "deviceCard_d2"));
        QTest::mouseMove(view.get(), at);
        if (arrival)
            view->rootObject()->setProperty("firstDevices", kNewcomerFirst);
        else
            view->rootObject()->setProperty("goneIds", QStringList { "d1" });
        QVERIFY(waitForSettledFrame(view.get()));
        QVERIFY(view->grabWindow().save(shotPath(shot + "1_changed_under_the_pointer")));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(tapped.size(), 1);
        QCOMPARE(idOf(tapped.at(0).at(0)), QString("d2"));

        QTest::mouseMove(view.get(), QPoint(4, 4));
        QQuickItem* list = findItem(view.get(), "deviceList");
        QTRY_COMPARE(list->property("count").toInt(), arrival ? 4 : 2);
        if (arrival)
            QTRY_VERIFY(findItem(view.get(), "deviceCard_d0"));
        else
            QTRY_VERIFY(!findItem(view.get(), "deviceCard_d1"));
        QVERIFY(waitForSettledFrame(view.get()));
        QVERIFY(view->grabWindow().save(shotPath(shot + "2_pointer_away")));
    }

    // Thirteen cards scrolled to the row's end, the pointer on one: a
    // newcomer after them all shows at once; the last one leaving would
    // slide the row back under the pointer, so it waits until the pointer
    // leaves the row. The card pointed at stays where it is.
    void aScrolledRowShrinksOnceThePointerLeaves_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("departure");
        QTest::newRow("arrival, left to right") << "en" << false;
        QTest::newRow("departure, left to right") << "en" << true;
        QTest::newRow("arrival, right to left") << "ar" << false;
        QTest::newRow("departure, right to left") << "ar" << true;
    }
    void aScrolledRowShrinksOnceThePointerLeaves()
    {
        QFETCH(QString, language);
        QFETCH(bool, departure);
        auto view = homeView({ { "language", language }, { "discovering", true }, { "deviceCount", 13 } });
        QVERIFY(view);
        view->resize(900, 1000); // the row whole in the window
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QQuickItem* list = findItem(view.get(), "deviceList");
        QTRY_COMPARE(list->property("count").toInt(), 13);
        const QPoint middle = centre(list);
        for (int i = 0; i < 40; ++i)
            wheel(view.get(), middle, QPoint(0, -120));
        QTRY_VERIFY(waitForSettledFrame(view.get()));
        QQuickItem* card = findItem(view.get(), "deviceCard_d12");
        QVERIFY(card);
        QTest::mouseMove(view.get(), centre(card));
        const QPointF place = card->mapToScene(QPointF(0, 0));
        if (departure)
            view->rootObject()->setProperty("goneIds", QStringList { "d13" });
        else
            view->rootObject()->setProperty("lastDevices",
                QVariantList { QVariantMap { { "id", "d14" }, { "name", "Zed" }, { "displayName", "Zed" } } });
        QVERIFY(waitForSettledFrame(view.get()));
        QCOMPARE(list->property("count").toInt(), departure ? 13 : 14);
        QCOMPARE(card->mapToScene(QPointF(0, 0)), place);
        QTest::mouseMove(view.get(), QPoint(4, 4));
        QTRY_COMPARE(list->property("count").toInt(), departure ? 12 : 14);
    }

    // A touch held on a card (no pointer hovers there) keeps the row; the
    // release taps the card pressed, then the newcomer shows.
    void aTouchHeldOnACardKeepsTheRow()
    {
        auto view = homeView({ { "discovering", true }, { "deviceCount", 3 } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d3"));
        QTRY_VERIFY(waitForSettledFrame(view.get()));
        QSignalSpy tapped(findItem(view.get(), "deviceRow"), SIGNAL(deviceTapped(QVariant)));
        QQuickItem* card = findItem(view.get(), "deviceCard_d2");
        const QPointF place = card->mapToScene(QPointF(0, 0));
        const QPoint at = centre(card);
        QTest::touchEvent(view.get(), _touch).press(0, at);
        QTRY_VERIFY(card->property("pressed").toBool());
        view->rootObject()->setProperty("firstDevices", kNewcomerFirst);
        QVERIFY(waitForSettledFrame(view.get()));
        QVERIFY(!findItem(view.get(), "deviceCard_d0"));
        QCOMPARE(card->mapToScene(QPointF(0, 0)), place);
        QTest::touchEvent(view.get(), _touch).release(0, at);
        QTRY_COMPARE(tapped.size(), 1);
        QCOMPARE(idOf(tapped.at(0).at(0)), QString("d2"));
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d0"));
    }

    // A list that moves no card under the pointer shows at once, the pointer
    // still there: a newcomer after the card pointed at, or on the row's
    // empty part one that ends before the pointer whatever its place. One
    // that would reach the pointer waits until it leaves.
    void aNewcomerThatMovesNoCardShowsAtOnce_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>(
            "pointer"); // "card": on Office PC; "end": the row's far end; "near": just past the last card
        QTest::addColumn<bool>("first"); // the newcomer sorts first (else last)
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("on a card, newcomer last") << "en" << false << "card" << false << true;
        QTest::newRow("on a card, newcomer last, rtl") << "ar" << true << "card" << false << true;
        QTest::newRow("empty part, newcomer first") << "en" << true << "end" << true << true;
        QTest::newRow("empty part, newcomer first, rtl") << "ar" << false << "end" << true << true;
        QTest::newRow("just past the cards, newcomer last") << "en" << false << "near" << false << false;
        QTest::newRow("just past the cards, newcomer last, rtl") << "ar" << true << "near" << false << false;
    }
    void aNewcomerThatMovesNoCardShowsAtOnce()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(QString, pointer);
        QFETCH(bool, first);
        QFETCH(bool, atOnce);
        const bool rtl = language == "ar";
        auto view
            = homeView({ { "language", language }, { "dark", dark }, { "discovering", true }, { "deviceCount", 2 } });
        QVERIFY(view);
        view->resize(900, 1000); // the row whole in the window
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d2"));
        QTRY_VERIFY(waitForSettledFrame(view.get()));
        QQuickItem* row = findItem(view.get(), "deviceRow");
        QQuickItem* list = findItem(view.get(), "deviceList");
        const QRectF rowBox = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        QQuickItem* officePc = findItem(view.get(), "deviceCard_d2"); // the last card
        const QRectF last = officePc->mapRectToScene(QRectF(0, 0, officePc->width(), officePc->height()));
        const int y = int(last.center().y());
        const QPoint at = pointer == "card" ? last.center().toPoint()
            : pointer == "end"              ? QPoint(int(rtl ? rowBox.left() + 6 : rowBox.right() - 6), y)
                                            : QPoint(int(rtl ? last.left() - 30 : last.right() + 30), y);
        QTest::mouseMove(view.get(), at);
        const QVariantList newcomer { QVariantMap { { "id", "d9" }, { "name", first ? "Aaron" : "Zed" },
            { "displayName", first ? "Aaron" : "Zed" }, { "deviceType", "android" } } };
        view->rootObject()->setProperty(first ? "firstDevices" : "lastDevices", newcomer);
        QCoreApplication::processEvents();
        QCOMPARE(list->property("count").toInt(), atOnce ? 3 : 2);
        if (atOnce) {
            QTRY_VERIFY(findItem(view.get(), "deviceCard_d9"));
            QVERIFY(waitForSettledFrame(view.get()));
            QQuickItem* newCard = findItem(view.get(), "deviceCard_d9");
            // Nothing came under the pointer: the card pointed at stayed, or
            // the pointer still rests on the empty part.
            if (pointer == "card")
                QCOMPARE(officePc->mapRectToScene(QRectF(0, 0, officePc->width(), officePc->height())), last);
            for (QQuickItem* card : { newCard, officePc, findItem(view.get(), "deviceCard_d1") })
                if (card != officePc || pointer != "card")
                    QVERIFY(!card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).contains(at));
            QVERIFY(view->grabWindow().save(
                shotPath(QStringLiteral("home_row_at_once_%1_%2_%3").arg(pointer, language, dark ? "dark" : "light"))));
        }
        QTest::mouseMove(view.get(), QPoint(4, 4));
        QTRY_COMPARE(list->property("count").toInt(), 3);
    }

    // Scrolled to the middle of thirteen cards, the pointer elsewhere: a
    // device that sorts first arrives, then leaves again; the cards in view
    // stay where they are.
    void aScrolledRowKeepsItsPlace_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("left to right") << "en";
        QTest::newRow("right to left") << "ar";
    }
    void aScrolledRowKeepsItsPlace()
    {
        QFETCH(QString, language);
        auto view = homeView({ { "language", language }, { "discovering", true }, { "deviceCount", 13 } });
        QVERIFY(view);
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QQuickItem* list = findItem(view.get(), "deviceList");
        QTRY_COMPARE(list->property("count").toInt(), 13);
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d1"));
        const QPoint middle = centre(list);
        for (int i = 0; i < 3; ++i)
            wheel(view.get(), middle, QPoint(0, -120));
        QTest::mouseMove(view.get(), QPoint(4, 4));
        QTRY_VERIFY(waitForSettledFrame(view.get()));
        // The card at the row's middle, and where it is.
        QString aimed;
        for (int i = 1; i <= 13 && aimed.isEmpty(); ++i) {
            QQuickItem* card = findItem(view.get(), QStringLiteral("deviceCard_d%1").arg(i));
            if (card && card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).contains(middle))
                aimed = card->objectName();
        }
        QVERIFY(!aimed.isEmpty());
        QVERIFY2(aimed != "deviceCard_d1" && aimed != "deviceCard_d2", qPrintable(aimed)); // scrolled
        const QPointF before = findItem(view.get(), aimed)->mapToScene(QPointF(0, 0));
        for (const QVariantList& first : { kNewcomerFirst, QVariantList {} }) {
            view->rootObject()->setProperty("firstDevices", first);
            QTRY_COMPARE(list->property("count").toInt(), 13 + int(first.size()));
            QVERIFY(waitForSettledFrame(view.get()));
            QQuickItem* card = findItem(view.get(), aimed);
            QVERIFY2(card, qPrintable(aimed + " is gone"));
            QCOMPARE(card->mapToScene(QPointF(0, 0)), before);
        }
    }

    // A file drag over the first card: the grown card is drawn whole, its
    // outline in the highlight colour on all four sides, in both themes.
    void theHoveredCardIsDrawnWhole_data() { addLookRows(); }
    void theHoveredCardIsDrawnWhole()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        auto view = homeView({ { "language", language }, { "dark", dark }, { "discovering", true },
            { "deviceCount", 3 }, { "files", twoFiles() } });
        QVERIFY(view);
        view->resize(900, 1000); // the row whole in the window
        QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
        QTRY_VERIFY(findItem(view.get(), "fileToken")->isVisible());
        QTRY_VERIFY(findItem(view.get(), "deviceCard_d1"));
        QTRY_VERIFY(waitForSettledFrame(view.get()));
        QQuickItem* card = findItem(view.get(), "deviceCard_d1");
        const QPoint from = centre(findItem(view.get(), "fileCard:holiday.jpg"));
        const QPoint to = centre(card);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
        const auto release = qScopeGuard([&] { QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(4, 4)); });
        for (int i = 1; i <= 30; ++i)
            QTest::mouseMove(view.get(), from + (to - from) * i / 30);
        QTRY_VERIFY(card->property("hovered").toBool());
        QTRY_COMPARE(card->scale(), 1.08);
        QVERIFY(waitForSettledFrame(view.get()));
        const QImage image = view->grabWindow();
        QVERIFY(image.save(shotPath(QStringLiteral("home_hovered_card_%1_%2").arg(language, dark ? "dark" : "light"))));
        QQuickItem* outline = findVisual(card, "deviceCardOutline");
        QVERIFY(outline);
        const QColor highlight = outline->property("border").value<QObject*>()->property("color").value<QColor>();
        const qreal dpr = image.devicePixelRatio();
        const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // The outline lies just inside the card's edge: look a little way
        // across each side, at a third of its length (clear of the corners).
        const auto outlined = [&](QPointF onEdge, QPointF inwards) {
            for (int step = -1; step <= 4; ++step) {
                const QPoint p = ((onEdge + inwards * step) * dpr).toPoint();
                if (!image.rect().contains(p))
                    continue;
                const QColor c = image.pixelColor(p);
                if (std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green())
                        + std::abs(c.blue() - highlight.blue())
                    < 90)
                    return true;
            }
            return false;
        };
        const qreal third = box.width() / 3, thirdDown = box.height() / 3;
        const struct {
            const char* side;
            QPointF onEdge, inwards;
        } sides[] = {
            { "top", { box.left() + third, box.top() }, { 0, 1 } },
            { "bottom", { box.left() + third, box.bottom() }, { 0, -1 } },
            { "left", { box.left(), box.top() + thirdDown }, { 1, 0 } },
            { "right", { box.right(), box.top() + thirdDown }, { -1, 0 } },
        };
        for (const auto& s : sides)
            QVERIFY2(outlined(s.onEdge, s.inwards), s.side);
    }

    // A transfer starts while the end of the content is in view (scrolled
    // there, or all of it fitting): its bar takes room at the bottom, and the
    // last cards move up above it instead of being cut off under it.
    void runningTransferBarLeavesRoomAtTheEnd()
    {
        for (const int height : { 640, 780 }) {
            const QString lang = height == 640 ? "en" : "ar";
            auto view = homeView({ { "language", lang }, { "discovering", true }, { "deviceCount", 3 } });
            QVERIFY(view);
            view->resize(900, height);
            QTRY_VERIFY(shown(findItem(view.get(), "busyState")));
            QTRY_VERIFY(findItem(view.get(), "deviceCard_d3"));
            QQuickItem* content = findItem(view.get(), "homeContent");
            QVERIFY(content);
            QQuickItem* inner = content->property("contentItem").value<QQuickItem*>();
            QQuickItem* last = findItem(view.get(), "searchCard");
            // The height animations are over: the content ends 16 below the last card.
            const auto end = [&] { return content->property("contentHeight").toReal(); };
            QTRY_COMPARE(last->mapToItem(inner, QPointF(0, last->height())).y() + 16, end());
            content->setProperty("contentY", std::max(0.0, end() - content->height()));
            QQuickItem* bar = findItem(view.get(), "bottomBar");
            bar->setProperty("text", QStringLiteral("holiday.jpg (1/3)"));
            QTRY_VERIFY(bar->isVisible());
            QTRY_VERIFY(waitForSettledFrame(view.get()));
            QVERIFY(view->grabWindow().save(shotPath("home_bar_end_" + lang)));
            const qreal barTop = bar->mapToScene(QPointF(0, 0)).y();
            QTRY_VERIFY2(last->mapToScene(QPointF(0, last->height())).y() <= barTop,
                qPrintable(QStringLiteral("%1: the last card ends at %2, the bar starts at %3")
                               .arg(height)
                               .arg(last->mapToScene(QPointF(0, last->height())).y())
                               .arg(barTop)));
        }
    }

    void receiveCardAndItsQr()
    {
        for (const QString lang : { "en", "ar" }) {
            auto view = homeView({ { "language", lang }, { "advertising", true } });
            QVERIFY(view);
            QTRY_VERIFY(shown(findItem(view.get(), "receiveCard")));
            QVERIFY(!findItem(view.get(), "searchCard")->isVisible());
            QVERIFY(findItem(view.get(), "receiveAddress")->property("text").toString().contains("192.168.1.45"));
            QVariant result;
            QMetaObject::invokeMethod(view->rootObject(), "openQr", Q_RETURN_ARG(QVariant, result),
                Q_ARG(QVariant,
                    QStringLiteral("{\"ips\":[\"192.168.1.45\"],\"name\":\"Studio Laptop\",\"port\":53318}")));
            QTRY_VERIFY(findItem(view.get(), "receiverQrImage"));
            QTRY_COMPARE(findItem(view.get(), "receiverQrImage")->property("status").toInt(), 1); // Image.Ready
            auto* opened = result.value<QObject*>();
            QVERIFY(opened);
            QTRY_VERIFY(opened->property("overlay").value<QObject*>()->property("fullyOpened").toBool());
            QVERIFY(view->grabWindow().save(
                shotPath(lang == "en" ? QStringLiteral("home_receive_qr") : "home_receive_qr_" + lang)));
            // The hotspot comes up after the sheet opened: the code follows.
            const QString later = QStringLiteral("{\"ips\":[\"192.168.1.45\"],\"ssid\":\"DIRECT-ab\",\"port\":53318}");
            QMetaObject::invokeMethod(view->rootObject(), "setQrPayload", Q_ARG(QVariant, later));
            QTRY_VERIFY(findItem(view.get(), "receiverQrImage")->property("source").toString().contains("DIRECT-ab"));
        }
    }

    // Send mode with a selection and a running camera: the banner follows
    // the hand (in English in every language); a fist stages the grab, whose pill
    // names the file and withdraws it from its close button.
    void airBannerAndPill()
    {
        for (const QString lang : { "en", "ar", "fr" }) {
            const QStringList files = twoFiles();
            FakeCamera camera; // outlive the view
            FakeDevices devices;
            devices.discovering = true;
            auto view
                = homeView({ { "language", lang }, { "discovering", true }, { "deviceCount", 1 }, { "files", files } });
            QVERIFY(view);
            HomeController* c = controllerOf(view.get());
            QVERIFY(c);
            c->overrideAirPorts(&camera, &devices);
            AirGestureFlow* air = c->airFlow();
            QTRY_COMPARE(air->selectedFiles(), files);
            air->sync();
            QTRY_COMPARE(air->bannerKey(), QString("sendReady"));
            QVERIFY(findItem(view.get(), "airBanner")->isVisible());
            QVERIFY(!findItem(view.get(), "airAuraFrame")->isVisible()); // no hand yet
            // The banner stands between the header and the radar, covering neither.
            QTRY_VERIFY(stacked(findItem(view.get(), "homeHeader"), findItem(view.get(), "airBanner")));
            QQuickItem* banner = findItem(view.get(), "airBanner");
            QTRY_VERIFY(banner->mapToScene(QPointF(0, banner->height())).y()
                <= findItem(view.get(), "radar")->mapToScene(QPointF(0, 0)).y());

            air->handleFrame(AirGestureFrame(true, HandPosture::open, 0.9, { 0.5, 0.5 }, std::nullopt));
            // The air texts are English in every language.
            QTRY_COMPARE(text(view.get(), "airBannerText"), QStringLiteral("Open palm detected • Close fist to grab"));
            QTRY_VERIFY(shown(findItem(view.get(), "airAuraFrame")));
            QVERIFY(view->grabWindow().save(shotPath("home_air_banner_" + lang)));

            air->handleFrame(AirGestureFrame(true, HandPosture::fist, 0.1, { 0.5, 0.5 }, AirGestureAction::grab));
            QTRY_VERIFY(findItem(view.get(), "airPill")->isVisible());
            QVERIFY(!findItem(view.get(), "airBanner")->isVisible());
            QCOMPARE(text(view.get(), "airPillText"),
                "Grabbed \"" + BidiHelper::isolate("holiday.jpg") + "\" • Open hand at paired device");
            QVERIFY(view->grabWindow().save(shotPath("home_air_pill_" + lang)));
            click(view.get(), findItem(view.get(), "airPillClose"));
            QTRY_VERIFY(!findItem(view.get(), "airPill")->isVisible());
            QCOMPARE(devices.calls.last(), QString("cancel"));

            // The camera's failure: red banner, the standard text, retry.
            camera.running = false;
            camera.startSucceeds = false;
            air->retryNow();
            QTRY_COMPARE(air->bannerKey(), QString("error"));
            QTRY_VERIFY(findItem(view.get(), "airBannerRetry")->isVisible());
            QCOMPARE(text(view.get(), "airBannerText"), QStringLiteral("Webcam could not be started."));
            const int starts = camera.starts;
            click(view.get(), findItem(view.get(), "airBannerRetry"));
            QTRY_COMPARE(camera.starts, starts + 1);
        }
    }

    // On the receiver, a peer's drag over its segment slides the ghost card
    // in at the pointer's height, in receive mode only.
    void ghostCardOnTheReceiver()
    {
        for (const QString lang : { "en", "ar" }) {
            auto view = homeView({ { "language", lang }, { "advertising", true } });
            QVERIFY(view);
            IncomingPortalFlow* ghost = controllerOf(view.get())->ghostFlow();
            ghost->handlePortalEvent(
                { { "type", "DRAG_MOVE" }, { "fileName", "holiday.jpg" }, { "penetration", 0.8 }, { "y", 0.35 } });
            QVERIFY(!ghost->visible()); // not in receive mode yet
            ghost->setReceiveMode(true);
            QTRY_VERIFY(text(view.get(), "ghostTitle").contains("holiday.jpg"));
            QQuickItem* title = findItem(view.get(), "ghostTitle");
            QTRY_VERIFY(title->isVisible());
            QTRY_VERIFY(seenOpacity(title) > 0.79); // faded in to the penetration
            // The card's left edge 264 * 0.8 - 240 = -28.8 from the window's left, in both directions.
            QVERIFY(title->mapToScene(QPointF(0, 0)).x() > 0);
            // The radar's caption (taller in Arabic) ends above the receive card.
            QVERIFY(stacked(findItem(view.get(), "radar"), findItem(view.get(), "receiveCard")));
            QVERIFY(view->grabWindow().save(shotPath("home_ghost_" + lang)));
            ghost->handlePortalEvent({ { "type", "DRAG_CANCEL" } });
            QTRY_VERIFY(!ghost->visible());
        }
    }

    // Busy with files and a device: the hint under the file card, pointing
    // to the dock's edge; closed, it stays away, also in the next screen.
    void edgePortalHint()
    {
        for (const QString lang : { "en", "ar" }) {
            _prefs = std::make_unique<TempPreferences>();
            const QVariantMap props { { "language", lang }, { "discovering", true }, { "deviceCount", 2 },
                { "files", twoFiles() } };
            auto view = homeView(props);
            QVERIFY(view);
            QTRY_VERIFY(findItem(view.get(), "edgePortalHint"));
            QTRY_VERIFY(findItem(view.get(), "edgePortalHint")->isVisible());
            QCOMPARE(text(view.get(), "edgePortalHintText"),
                lang == "ar" ? QStringLiteral("Drag file card to left edge to glim directly")
                             : QStringLiteral("Drag file card to right edge to glim directly"));
            QVERIFY(view->grabWindow().save(shotPath("home_hint_" + lang)));
            click(view.get(), findItem(view.get(), "edgePortalHintClose"));
            QTRY_VERIFY(!findItem(view.get(), "edgePortalHint")->isVisible());
            view.reset();
            auto again = homeView(props);
            QVERIFY(again);
            QTRY_VERIFY(findItem(again.get(), "fileToken")->isVisible());
            QVERIFY(!findItem(again.get(), "edgePortalHint")->isVisible());
        }
    }

    // Each question of the home screen answers the keyboard: Enter presses its
    // main button (or the one holding the keyboard), Escape cancels, and Tab
    // moves a visible ring from button to button, out of the address field
    // too, and round again without leaving the dialog.
    void dialogsAnswerTheKeyboard_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("dark");
        // What Tab gives the keyboard to, one press each, from the dialog as it opens.
        QTest::addColumn<QStringList>("tabOrder");
        // Enter's answer as the dialog opens (the address is typed first).
        QTest::addColumn<QVariant>("entered");
        for (const bool dark : { false, true }) {
            const char* theme = dark ? "dark" : "light";
            QTest::newRow(qPrintable(QStringLiteral("send to, %1").arg(theme)))
                << "send" << dark << QStringList { "confirmNo", "confirmYes" } << QVariant(true);
            QTest::newRow(qPrintable(QStringLiteral("join hotspot, %1").arg(theme)))
                << "join" << dark << QStringList { "confirmNo", "confirmYes" } << QVariant(true);
            QTest::newRow(qPrintable(QStringLiteral("connect by IP, %1").arg(theme)))
                << "ip" << dark << QStringList { "manualIpCancel", "manualIpConnect", "manualIpField" }
                << QVariant(QStringLiteral("192.168.1.9"));
            QTest::newRow(qPrintable(QStringLiteral("language, %1").arg(theme)))
                << "language" << dark
                << QStringList { "languageClose", "languageRow_system", "languageRow_en", "languageRow_fr",
                       "languageRow_ar", "languageRow_es" }
                << QVariant(QStringLiteral("system"));
        }
    }

    void dialogsAnswerTheKeyboard()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, dark);
        QFETCH(QStringList, tabOrder);
        QFETCH(QVariant, entered);
        auto view = homeView({ { "dark", dark }, { "discovering", dialog == "ip" } });
        QVERIFY(view);
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QObject* screen = screenOf(view.get());
        QMetaObject::invokeMethod(
            controllerOf(view.get()), "setSelection", Q_ARG(QStringList, QStringList { "/tmp/holiday.jpg" }));
        OverlayOpener* overlays = OverlayOpener::instance();
        QVariant answer;
        bool answered = false;
        const auto open = [&] {
            answered = false;
            answer = QVariant();
            if (dialog == "send")
                QMetaObject::invokeMethod(
                    screen, "connectScanned", Q_ARG(QVariant, QStringLiteral("flurbeam://192.168.1.20:53318")));
            else if (dialog == "join")
                QMetaObject::invokeMethod(screen, "connectScanned",
                    Q_ARG(QVariant,
                        QStringLiteral("flurbeam://192.168.49.1:53318?ssid=DIRECT-Q7-GlimAB12&pass=pw345678")));
            else if (dialog == "ip")
                QMetaObject::invokeMethod(screen, "showManualIpDialog");
            else
                QMetaObject::invokeMethod(screen, "showLanguageDialog");
            if (!QTest::qWaitFor(
                    [&] { return overlays->current() && overlays->current()->property("fullyOpened").toBool(); }))
                return false;
            auto* result = overlays->current()->findChild<OverlayResult*>(QString(), Qt::FindDirectChildrenOnly);
            if (!result)
                return false;
            connect(result, &OverlayResult::done, this, [&](const QVariant& value) {
                answer = value;
                answered = true;
            });
            if (dialog == "ip")
                for (const char c : QByteArray("192.168.1.9"))
                    QTest::keyClick(view.get(), c);
            return true;
        };
        // A question that follows the answer (sending after the join) is put away.
        const auto settle = [&] {
            QTRY_VERIFY(answered);
            while (overlays->openCount() > 0) {
                if (overlays->current() && overlays->current()->property("fullyOpened").toBool())
                    QTest::keyClick(view.get(), Qt::Key_Escape);
                QTest::qWait(20);
            }
        };
        const auto holder = [&](const QString& name) {
            QQuickItem* item = findItem(view.get(), name);
            return item && item->hasActiveFocus();
        };

        QVERIFY(open());
        QTest::keyClick(view.get(), Qt::Key_Return);
        settle();
        QCOMPARE(answer, entered);

        QVERIFY(open());
        for (const QString& name : tabOrder) {
            QTest::keyClick(view.get(), Qt::Key_Tab);
            QTRY_VERIFY2(holder(name), qPrintable(name));
            if (name != "manualIpField")
                QVERIFY(findVisual(findItem(view.get(), name), "focusRing")->isVisible());
            if (name == tabOrder.first())
                QVERIFY(view->grabWindow().save(
                    shotPath(QStringLiteral("dialog_focus_%1_%2").arg(dialog, dark ? "dark" : "light"))));
        }
        QTest::keyClick(view.get(), Qt::Key_Tab);
        QTRY_VERIFY(holder(tabOrder.first()));
        QVERIFY(!findVisual(findItem(view.get(), tabOrder.last()), "focusRing")
            || !findVisual(findItem(view.get(), tabOrder.last()), "focusRing")->isVisible());
        QTest::keyClick(view.get(), Qt::Key_Backtab);
        QTRY_VERIFY(holder(tabOrder.last()));
        QTest::keyClick(view.get(), Qt::Key_Tab);
        QTRY_VERIFY(holder(tabOrder.first()));
        // Enter presses the button holding the keyboard: the first is the cancel.
        QTest::keyClick(view.get(), Qt::Key_Return);
        settle();
        QVERIFY2(!answer.toBool(), qPrintable(answer.toString()));

        QVERIFY(open());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        settle();
        QVERIFY2(!answer.toBool(), qPrintable(answer.toString()));
        if (dialog == "ip")
            QCOMPARE(view->rootObject()->property("addressesTried").toStringList(), QStringList { "192.168.1.9" });
        if (dialog == "join")
            QCOMPARE(view->rootObject()->property("joinAnswers").toList(), (QVariantList { true, false, false }));
    }

    // The pairing button is filled and outlined blue while a paired device is
    // near, and neutral otherwise, in both themes.
    void pairingButtonTurnsBlueWithAPairedDeviceNear_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("paired");
        for (const bool dark : { false, true })
            for (const bool paired : { false, true })
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(dark ? "dark" : "light", paired ? "paired" : "none")))
                    << dark << paired;
    }

    void pairingButtonTurnsBlueWithAPairedDeviceNear()
    {
        QFETCH(bool, dark);
        QFETCH(bool, paired);
        auto view = homeView({ { "dark", dark }, { "pairedNearby", paired } });
        QVERIFY(view);
        QQuickItem* button = findItem(view.get(), "pairingButton");
        QTRY_VERIFY(shown(findItem(view.get(), "readyState")));
        QVERIFY(waitForSettledFrame(view.get()));
        const QImage image = view->grabWindow();
        const qreal d = button->width();
        // Inside the circle beside the icon, and on its outline.
        const QColor fill = image.pixelColor(button->mapToScene(QPointF(0.16 * d, d / 2)).toPoint());
        const QColor outline = image.pixelColor(button->mapToScene(QPointF(0.8, d / 2)).toPoint());
        const QColor blue(0xFF2B50EC);
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
        };
        QVERIFY2(near(fill, blue) == paired, qPrintable(fill.name()));
        QVERIFY2(near(outline, blue) == paired, qPrintable(outline.name()));
        if (paired)
            QVERIFY(view->grabWindow().save(shotPath(QStringLiteral("home_paired_%1").arg(dark ? "dark" : "light"))));
    }

    // A peer named with a bell alone (what is left once the direction
    // controls are gone): its name as shown is empty, and the device card
    // and the question before a send show that, not the bell.
    void nameShownCleanEvenWhenNothingIsLeft()
    {
        const QVariantMap bell { { "id", "h1" }, { "name", QString(QChar(7)) }, { "displayName", QString() },
            { "deviceType", "android" }, { "ip", "" } };
        auto view
            = homeView({ { "discovering", true }, { "firstDevices", QVariantList { bell } }, { "qrDevice", bell } });
        QVERIFY(view);
        QTRY_VERIFY(findItem(view.get(), "deviceCard_h1"));
        QCOMPARE(findItem(view.get(), "deviceName_" + QString(QChar(7)))->property("text").toString(), QString());

        QMetaObject::invokeMethod(
            controllerOf(view.get()), "setSelection", Q_ARG(QStringList, QStringList { "/tmp/holiday.jpg" }));
        QMetaObject::invokeMethod(
            screenOf(view.get()), "connectScanned", Q_ARG(QVariant, QStringLiteral("flurbeam://192.168.1.20:53318")));
        OverlayOpener* overlays = OverlayOpener::instance();
        QTRY_VERIFY(overlays->current() && overlays->current()->property("fullyOpened").toBool());
        QCOMPARE(overlays->current()->property("text").toString(), QStringLiteral("Send the selected files to ?"));
    }
};

QTEST_MAIN(TestHomeScreen)
#include "test_home_screen.moc"
