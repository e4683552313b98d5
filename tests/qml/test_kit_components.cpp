// The kit's QML components from the real app.so: the bounce's timing, curves
// and shift, the tap rules, and GlassContainer's and DeviceAvatar's bindings.
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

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
    void glassContainerResolvesItsOutline();
    void deviceAvatarPicksIconBadgeAndAccent();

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

QTEST_MAIN(TestKitComponents)
#include "test_kit_components.moc"
