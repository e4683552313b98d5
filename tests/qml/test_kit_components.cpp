// The kit's QML components from the real app.so: the bounce's timing, curves
// and shift, the tap rules, GlassContainer's and DeviceAvatar's bindings, and
// the radar's sweep: stepped, in step with the other pulses, only while seen;
// the snack bar's fade.
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "support/manual_animation_driver.h"

using flurbeam::test::ManualAnimationDriver;

class TestKitComponents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void pressSinksAndReleaseSpringsBack_data();
    void pressSinksAndReleaseSpringsBack();
    void dragAwayCancelsWithoutTap();
    void releaseOnTheCardTapsHoweverLongThePress_data();
    void releaseOnTheCardTapsHoweverLongThePress();
    void glassContainerResolvesItsOutline();
    void deviceAvatarPicksIconBadgeAndAccent();
    void radarStepsWithOtherPulsesOnlyWhileSeen();
    void snackBarFadesOutWithWhatItShowed();

private:
    QQuickItem* item(const char* name) const { return _view->rootObject()->findChild<QQuickItem*>(name); }
    QLibrary _module;
    std::unique_ptr<QQuickView> _view;
    // The animations move only when the test moves this clock.
    std::unique_ptr<ManualAnimationDriver> _clock;
};

void TestKitComponents::initTestCase()
{
    _module.setFileName(qEnvironmentVariable("FLURBEAM_BIN_DIR") + QStringLiteral("/data/app.so"));
    QVERIFY2(_module.load(), qPrintable(_module.errorString()));
}

void TestKitComponents::init()
{
    _view.reset();
    _clock.reset(); // uninstalled before the next one is installed
    _clock = std::make_unique<ManualAnimationDriver>();
    _view = std::make_unique<QQuickView>();
    _view->setSource(
        QUrl::fromLocalFile(qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/qml/KitFixture.qml")));
    QVERIFY2(_view->status() == QQuickView::Ready, qPrintable(QDebug::toString(_view->errors())));
    _view->show();
    QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
}

void TestKitComponents::pressSinksAndReleaseSpringsBack_data()
{
    QTest::addColumn<bool>("rtl");
    QTest::newRow("left to right") << false;
    QTest::newRow("right to left") << true;
}

void TestKitComponents::pressSinksAndReleaseSpringsBack()
{
    QFETCH(bool, rtl);
    QObject* root = _view->rootObject();
    root->setProperty("rtl", rtl);
    QQuickItem* card = item("card");
    QQuickItem* body = item("cardBody");
    QVERIFY(card && body);
    const QPoint centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    QTest::mousePress(_view.get(), Qt::LeftButton, {}, centre);
    const qint64 pressedAt = _clock->now();
    _clock->advance(32);
    const qreal early = card->property("controller").toReal();
    QVERIFY2(early > 0 && early < 1, qPrintable(QString::number(early)));
    QVERIFY(_clock->advanceUntil([&] { return card->property("controller").toReal() == 1.0; }));
    // The press runs 95 ms, from the frame after the press (frames of 16 ms).
    QVERIFY2(_clock->now() - pressedAt >= 95 && _clock->now() - pressedAt <= 95 + 2 * 16,
        qPrintable(QString::number(_clock->now() - pressedAt)));
    QCOMPARE(card->property("pressProgress").toReal(), 1.0);
    // Scaled 0.97 about the centre and moved (2.5, 3) down and right, in
    // both layout directions.
    const QPointF topLeft = body->mapToItem(card, QPointF(0, 0));
    QVERIFY(qAbs(topLeft.x() - (card->width() * 0.015 + 2.5)) < 0.01);
    QVERIFY(qAbs(topLeft.y() - (card->height() * 0.015 + 3.0)) < 0.01);
    QCOMPARE(root->property("taps").toInt(), 0); // the tap comes on release
    QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, centre);
    const qint64 releasedAt = _clock->now();
    QCOMPARE(root->property("taps").toInt(), 1);
    // Sampled at every frame on the way back: it overshoots slightly.
    qreal peak = 0;
    QVERIFY(_clock->advanceUntil([&] {
        peak = qMax(peak, card->property("pressProgress").toReal());
        return card->property("controller").toReal() == 0.0;
    }));
    QVERIFY2(_clock->now() - releasedAt >= 140 && _clock->now() - releasedAt <= 140 + 2 * 16, // 140 ms
        qPrintable(QString::number(_clock->now() - releasedAt)));
    QVERIFY2(peak > 1.0, qPrintable(QString::number(peak)));
    QCOMPARE(body->mapToItem(card, QPointF(0, 0)), QPointF(0, 0));
    QCOMPARE(root->property("taps").toInt(), 1);
}

void TestKitComponents::dragAwayCancelsWithoutTap()
{
    QObject* root = _view->rootObject();
    QQuickItem* card = item("card");
    const QPoint centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    QTest::mousePress(_view.get(), Qt::LeftButton, {}, centre);
    _clock->advance(48);
    for (int dx = 10; dx <= 150; dx += 10) {
        QTest::mouseMove(_view.get(), centre + QPoint(dx, 0));
        _clock->advance(16);
    }
    QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, centre + QPoint(150, 0));
    QVERIFY(_clock->advanceUntil([&] { return card->property("controller").toReal() == 0.0; }));
    QCOMPARE(root->property("taps").toInt(), 0);
}

// A press released on the card taps it, be it short or held for long (the
// release's time stamp tells the press's length); one that left the card on
// the way does not, also when it comes back to be released there.
void TestKitComponents::releaseOnTheCardTapsHoweverLongThePress_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<int>("taps");
    QTest::newRow("short") << 60 << false << 1;
    QTest::newRow("held a second") << 1000 << false << 1;
    QTest::newRow("held a minute") << 60000 << false << 1;
    QTest::newRow("short, left and came back") << 60 << true << 0;
    QTest::newRow("held, left and came back") << 1500 << true << 0;
}

void TestKitComponents::releaseOnTheCardTapsHoweverLongThePress()
{
    QFETCH(int, heldMs);
    QFETCH(bool, leaves);
    QFETCH(int, taps);
    QObject* root = _view->rootObject();
    QQuickItem* card = item("card");
    const QPoint centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    QTest::mousePress(_view.get(), Qt::LeftButton, {}, centre);
    QVERIFY(_clock->advanceUntil([&] { return card->property("controller").toReal() == 1.0; }));
    if (leaves) {
        const QPoint outside = centre + QPoint(int(card->width()), 0);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(_view.get(), centre + (outside - centre) * i / 4);
        QVERIFY(!card->property("pressed").toBool());
        // Off the card it springs back at once.
        QVERIFY(_clock->advanceUntil([&] { return card->property("controller").toReal() == 0.0; }));
        for (int i = 3; i >= 0; --i)
            QTest::mouseMove(_view.get(), centre + (outside - centre) * i / 4);
        QVERIFY(!card->property("pressed").toBool());
    }
    QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, centre, heldMs);
    QCOMPARE(root->property("taps").toInt(), taps);
    QVERIFY(_clock->advanceUntil([&] { return card->property("controller").toReal() == 0.0; }));
}

void TestKitComponents::glassContainerResolvesItsOutline()
{
    QQuickItem* glass = item("glass");
    QCOMPARE(glass->property("effectiveRadius").toReal(), 26.0);
    QCOMPARE(glass->property("effectiveBorderWidth").toReal(), 1.8);
    QCOMPARE(glass->property("effectiveBorderColor").value<QColor>().rgba(), 0xFF1A1917u); // white means ink
    QQuickItem* plain = item("plainGlass");
    QCOMPARE(plain->property("effectiveBorderColor").value<QColor>().rgba(), 0xFF1A1917u);
    QCOMPARE(plain->property("effectiveRadius").toReal(), 12.0);
    QQuickItem* red = item("redGlass");
    QCOMPARE(red->property("effectiveBorderColor").value<QColor>().rgba(), 0xFFE04F3Eu);
    QCOMPARE(red->property("effectiveBorderWidth").toReal(), 2.4);
}

void TestKitComponents::deviceAvatarPicksIconBadgeAndAccent()
{
    QQuickItem* darwin = item("darwin");
    QCOMPARE(darwin->property("iconName").toString(), QStringLiteral("laptop_windows"));
    QCOMPARE(darwin->property("badgeName").toString(), QStringLiteral("window"));
    QCOMPARE(darwin->property("accent").value<QColor>().rgba(), 0xFFAF52DEu);
    QCOMPARE(darwin->width(), 48.0);
    QQuickItem* android = item("android");
    QCOMPARE(android->property("iconName").toString(), QStringLiteral("smartphone"));
    QCOMPARE(android->property("badgeName").toString(), QStringLiteral("android"));
    // No device at all: the generic look, not an error.
    QQuickItem* none = item("noDevice");
    QCOMPARE(none->property("iconName").toString(), QStringLiteral("smartphone"));
    QCOMPARE(none->property("accent").value<QColor>().rgba(), 0xFF007AFFu);
}

void TestKitComponents::radarStepsWithOtherPulsesOnlyWhileSeen()
{
    // The radar beside another pulse on screen (the dock's breathing, say).
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Flurbeam.Ui\n"
                      "Item {\n"
                      "  width: 320; height: 320\n"
                      "  RadarWidget { objectName: 'radar'; statusText: 'Looking' }\n"
                      "  SteppedPulse { id: other; objectName: 'other'; periodMs: 1600 }\n"
                      "  Rectangle { y: 290; width: 20; height: 20; color: 'blue'; opacity: 0.4 + 0.4 * other.value }\n"
                      "}\n",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    view.setContent(QUrl(), &component, root.get());
    auto* radar = root->findChild<QQuickItem*>("radar");
    QObject* sweep = root->findChild<QObject*>("radarSweep");
    QObject* other = root->findChild<QObject*>("other");
    QVERIFY(radar && sweep && other);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(sweep->property("running").toBool());
    QSignalSpy steps(sweep, SIGNAL(valueChanged()));
    QSignalSpy otherSteps(other, SIGNAL(valueChanged()));
    QVERIFY(steps.wait(10000));
    // The other starts half a step after the radar, as the dock does when
    // the first device turns up.
    const int stepMs = sweep->property("stepMs").toInt();
    other->setProperty("stepMs", stepMs);
    QTimer::singleShot(stepMs / 2, other, [other] { other->setProperty("running", true); });
    QVERIFY(otherSteps.wait(10000));

    // Each step of both lands in one frame; between steps nothing is drawn.
    // The painter follows the sweep.
    int frames = 0;
    connect(&view, &QQuickWindow::frameSwapped, this, [&] { ++frames; });
    steps.clear();
    otherSteps.clear();
    QTRY_VERIFY_WITH_TIMEOUT(steps.size() >= 12, 10000);
    QVERIFY2(
        frames <= steps.size() + 2, qPrintable(QStringLiteral("%1 frames for %2 steps").arg(frames).arg(steps.size())));
    QVERIFY(otherSteps.size() >= steps.size() - 1);
    QCOMPARE(radar->property("progress").toReal(), sweep->property("value").toReal());

    // Hidden, or the window in the tray: no steps, no frames.
    radar->setVisible(false);
    QVERIFY(!sweep->property("running").toBool());
    radar->setVisible(true);
    QVERIFY(sweep->property("running").toBool());
    view.hide();
    QVERIFY(!sweep->property("running").toBool());
    view.show();
    QVERIFY(sweep->property("running").toBool());
}

void TestKitComponents::snackBarFadesOutWithWhatItShowed()
{
    QObject* root = _view->rootObject();
    QQuickItem* bar = item("snackBar");
    QQuickItem* text = item("snackBarText");
    QVERIFY(bar && text);
    QMetaObject::invokeMethod(root, "showSnack", Q_ARG(QVariant, QStringLiteral("Address copied")),
        Q_ARG(QVariant, QStringLiteral("success")));
    QVERIFY(_clock->advanceUntil([&] { return bar->opacity() == 1.0; }));
    const QColor green = bar->property("color").value<QColor>();
    QCOMPARE(green, QColor("#159960"));
    // Half way out the bar still reads as it did: no empty grey box fades away.
    QMetaObject::invokeMethod(root, "hideSnack");
    _clock->advance(96);
    QVERIFY2(
        bar->isVisible() && bar->opacity() > 0.2 && bar->opacity() < 0.8, qPrintable(QString::number(bar->opacity())));
    QCOMPARE(text->property("text").toString(), QStringLiteral("Address copied"));
    QCOMPARE(bar->property("color").value<QColor>(), green);
    QVERIFY(_clock->advanceUntil([&] { return !bar->isVisible(); }));
}

QTEST_MAIN(TestKitComponents)
#include "test_kit_components.moc"
