// The UI probe answers where items are on the screen and what they show:
// paths of objectNames, shown matches before hidden ones, popups, dotted
// properties; over an owner-only socket, one JSON line per request.
#include "services/probe/ui_probe.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using flurbeam::UiProbe;

namespace {
// Scene that the probe tests query. A hidden "label" sits nearest the root, ahead of the shown
// ones in "panel" and "other", so a lookup's result shows whether shown matches are preferred.
// Expected boxes are screen coordinates that add the window position (100, 50): for example, the
// panel's label is at 100+10+5, 50+20+6 = (115, 76).
const QByteArray kScene = R"(
import QtQuick
import QtQuick.Controls
Item {
    width: 400; height: 300
    Item { objectName: "label"; visible: false }
    Item {
        objectName: "panel"; x: 10; y: 20; width: 200; height: 100
        Text { objectName: "label"; text: "hello"; x: 5; y: 6; width: 50; height: 10 }
        Item { objectName: "hiddenThing"; visible: false }
        Item { objectName: "halfSeen"; opacity: 0.5; width: 4; height: 4; scale: 2 }
    }
    Item {
        objectName: "other"; x: 300
        Text { objectName: "label"; text: "second"; width: 30; height: 10 }
    }
    Popup {
        objectName: "sheet"; x: 40; y: 60; width: 100; height: 80; padding: 0
        Item { objectName: "sheetButton"; x: 10; y: 10; width: 30; height: 20 }
    }
}
)";
}

class TestUiProbe : public QObject {
    Q_OBJECT
private slots:
    // Position and size are set before the window is shown, so the screen boxes in the rows stay
    // fixed. The component gets no URL because its source is the in-memory kScene; if the root is
    // null, the test fails with the QML error text.
    void initTestCase()
    {
        _window.setPosition(100, 50);
        _window.resize(400, 300);
        QQmlComponent component(&_engine);
        component.setData(kScene, QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(_window.contentItem());
        _window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&_window));
        // Opened once the scene has its window.
        QVERIFY(QMetaObject::invokeMethod(root->findChild<QObject*>("sheet"), "open"));
        // Created last, once the scene and the open popup exist; all the data-driven tests query
        // this window through it.
        _probe = std::make_unique<UiProbe>(&_window);
    }

    void findsByPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QString>("text");
        // The shown "label" wins over the hidden one nearer the root.
        QTest::newRow("shown before hidden") << "label" << true << true << QRectF(115, 76, 50, 10) << "hello";
        QTest::newRow("below a parent") << "other/label" << true << true << QRectF(400, 50, 30, 10) << "second";
        // A hidden item is still found. It is reported with visible false and a zero-size box at
        // the panel's corner.
        QTest::newRow("hidden") << "panel/hiddenThing" << true << false << QRectF(110, 70, 0, 0) << "";
        // halfSeen is 4×4 at the panel's corner (110, 70). Scaling by 2 about its centre (112, 72)
        // gives an 8×8 box starting at (108, 68).
        QTest::newRow("scaled about its centre") << "halfSeen" << true << true << QRectF(108, 68, 8, 8) << "";
        // The popup sits at 100+40, 50+60 = (140, 110), so its button at (10, 10) inside lands at
        // (150, 120).
        QTest::newRow("inside an open popup") << "sheet/sheetButton" << true << true << QRectF(150, 120, 30, 20) << "";
        QTest::newRow("popup itself") << "sheet" << true << true << QRectF(140, 110, 100, 80) << "";
        QTest::newRow("missing") << "panel/nothing" << false << false << QRectF() << "";
    }
    void findsByPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, found);
        QFETCH(bool, visible);
        QFETCH(QRectF, box);
        QFETCH(QString, text);
        // Retries until the popup's button reports visible, in case the popup opens on a later
        // pass of the event loop; every row then sees the popup open.
        QTRY_VERIFY(_probe->answer({ { "find", "sheet/sheetButton" } }).value("visible").toBool());
        const QJsonObject r = _probe->answer({ { "find", path } });
        QCOMPARE(r.value("found").toBool(), found);
        QCOMPARE(r.value("visible").toBool(), visible);
        if (!found)
            return;
        QCOMPARE(
            QRectF(r.value("x").toDouble(), r.value("y").toDouble(), r.value("w").toDouble(), r.value("h").toDouble()),
            box);
        QCOMPARE(r.value("text").toString(), text);
    }

    void readsPropertiesAndLists()
    {
        // Opacity is reported at the top level. props resolves dotted paths through objects, so
        // parent.objectName reads the panel's name, and an unknown path gives null rather than
        // failing the request.
        const QJsonObject r = _probe->answer(
            { { "find", "halfSeen" }, { "props", QJsonArray { "scale", "parent.objectName", "no.such" } } });
        QCOMPARE(r.value("opacity").toDouble(), 0.5);
        const QJsonObject props = r.value("props").toObject();
        QCOMPARE(props.value("scale").toDouble(), 2.0);
        QCOMPARE(props.value("parent.objectName").toString(), QStringLiteral("panel"));
        QVERIFY(props.value("no.such").isNull());
        // The repeated "label" objectName is listed once, and a click request answers with an
        // error field.
        QCOMPARE(_probe->answer({ { "list", "lab" } }).value("names").toArray(), QJsonArray { "label" });
        QVERIFY(_probe->answer({ { "click", "label" } }).contains("error"));
    }

    void answersOverAnOwnerOnlySocket()
    {
        // A separate probe on a temporary path, so the shared _probe is left alone. The socket
        // file must be writable by its owner and closed to group and others.
        QTemporaryDir dir;
        const QString path = dir.filePath("probe.sock");
        UiProbe probe(&_window);
        QVERIFY(probe.listen(path));
        const auto permissions = QFileInfo(path).permissions();
        QVERIFY(permissions & QFile::WriteOwner);
        QVERIFY(!(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(5000));
        // Two requests in one write. The replies come back one JSON line each, in order, and the
        // second, which is not JSON, gets an object with an error field.
        socket.write("{\"find\":\"other/label\"}\nnot json\n");
        // The probe answers on this thread's event loop.
        QStringList replies;
        // The lambda gathers every complete line on each retry, since the lines may arrive in
        // separate reads. The retry keeps spinning the event loop that the probe answers on.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (socket.canReadLine())
                    replies.append(QString::fromUtf8(socket.readLine()));
                return replies.size() == 2;
            }(),
            10000);
        QCOMPARE(QJsonDocument::fromJson(replies[0].toUtf8()).object().value("text").toString(), "second");
        QVERIFY(QJsonDocument::fromJson(replies[1].toUtf8()).object().contains("error"));
    }

    void offWithoutTheVariable()
    {
        // With the variable unset, startFromEnvironment starts nothing and gives a false or null
        // result.
        qunsetenv("FLURBEAM_UI_PROBE");
        QVERIFY(!UiProbe::startFromEnvironment(&_window));
    }

private:
    // Declared in this order so that _probe is destroyed first, then the window it was given, then
    // the engine.
    QQmlEngine _engine;
    QQuickWindow _window;
    std::unique_ptr<UiProbe> _probe;
};

QTEST_MAIN(TestUiProbe)
#include "test_ui_probe.moc"
