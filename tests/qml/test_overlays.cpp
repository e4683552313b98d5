// The kit's sheet and dialog opener from the real app.so: the result of a
// sheet finished with a value, null when dismissed, the context's theme and
// texts inside the overlay, and the overlay gone after it closed.
#include "support/quick_items.h"

#include <QColor>
#include <QGuiApplication>
#include <QLibrary>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

class TestOverlays : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        _module.setFileName(qEnvironmentVariable("FLURBEAM_BIN_DIR") + QStringLiteral("/data/app.so"));
        QVERIFY2(_module.load(), qPrintable(_module.errorString()));
    }
    void init()
    {
        _view = std::make_unique<QQuickView>();
        _view->setSource(QUrl::fromLocalFile(
            qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/qml/OverlayFixture.qml")));
        QVERIFY2(_view->status() == QQuickView::Ready, qPrintable(QDebug::toString(_view->errors())));
        _view->show();
        QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
    }

    void sheetFinishesWithItsValue()
    {
        QObject* root = _view->rootObject();
        QMetaObject::invokeMethod(root, "openSheet");
        QQuickItem* body = nullptr;
        QTRY_VERIFY((body = findInWindow("sheetBody")) && body->isVisible());
        // The sheet sits in the window's overlay layer, yet has the context's theme and texts.
        QCOMPARE(body->property("dark").toBool(), true);
        QCOMPARE(body->property("lang").toString(), QStringLiteral("ar"));
        QTRY_VERIFY(fullyOpened());
        QTest::mouseClick(_view.get(), Qt::LeftButton, {}, flurbeam::test::centreOf(body));
        QTRY_COMPARE(root->property("results").toList().size(), 1);
        QCOMPARE(root->property("results").toList().first().toString(), QStringLiteral("hello back"));
        QTRY_VERIFY(!findInWindow("sheetBody"));
    }

    void tapOutsideGivesNull()
    {
        QObject* root = _view->rootObject();
        QVERIFY(openDialog());
        QTest::mouseClick(_view.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(root->property("results").toList().size(), 1);
        QVERIFY(root->property("results").toList().first().isNull());
        QTRY_VERIFY(!findInWindow("dialogBody"));
        QCOMPARE(root->property("underneathTaps").toInt(), 0);
    }

    // Taps inside a modal dialog, on its body and on a row that closes it,
    // reach nothing beneath it (taps are answered at the release, at once).
    void tapOnARowStaysInTheDialog()
    {
        QObject* root = _view->rootObject();
        QVERIFY(openDialog());
        QQuickItem* row = findInWindow("dialogRow");
        QVERIFY(row && row->isVisible());
        QTest::mouseClick(_view.get(), Qt::LeftButton, {}, flurbeam::test::centreOf(findInWindow("dialogBody")));
        QCOMPARE(root->property("underneathTaps").toInt(), 0);
        QTest::mouseClick(_view.get(), Qt::LeftButton, {}, flurbeam::test::centreOf(row));
        QCOMPARE(root->property("underneathTaps").toInt(), 0);
        QTRY_COMPARE(root->property("results").toList().size(), 1);
        QCOMPARE(root->property("results").toList().first().toString(), QStringLiteral("row"));
        QTRY_VERIFY(!findInWindow("dialogRow"));
    }

    // Escape closes an open dialog and only the dialog; afterwards the screen
    // has the keyboard again and its next tap is answered.
    void escapeClosesTheDialogOnly()
    {
        QObject* root = _view->rootObject();
        root->setProperty("tapOpensDialog", true);
        _view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(_view.get()));
        QTest::mouseClick(_view.get(), Qt::LeftButton, {}, QPoint(40, 40));
        QCOMPARE(root->property("underneathTaps").toInt(), 1);
        QTRY_VERIFY(findInWindow("dialogBody") && fullyOpened());
        QTest::keyClick(_view.get(), Qt::Key_Escape);
        QTRY_COMPARE(root->property("results").toList().size(), 1);
        QVERIFY(root->property("results").toList().first().isNull());
        QCOMPARE(root->property("escapes").toInt(), 0);
        QTRY_VERIFY(!findInWindow("dialogBody"));
        root->setProperty("tapOpensDialog", false);
        QTest::mouseClick(_view.get(), Qt::LeftButton, {}, QPoint(440, 40));
        QCOMPARE(root->property("underneathTaps").toInt(), 2);
        QTest::keyClick(_view.get(), Qt::Key_Escape);
        QCOMPARE(root->property("escapes").toInt(), 1);
    }

    // A tooltip or popup declared in a screen draws in the window's overlay,
    // yet takes the screen's theme and texts, and follows a change of theme.
    void inlinePopupsTakeTheScopeTheyAreDeclaredIn()
    {
        QObject* root = _view->rootObject();
        root->setProperty("showPopups", true);
        QObject* tip = root->findChild<QObject*>("fixtureTip");
        QVERIFY(tip);
        QTRY_VERIFY(tip->property("opened").toBool());
        QQuickItem* text = findInWindow("inlinePopupText");
        QTRY_VERIFY(text && text->isVisible());
        QCOMPARE(text->property("dark").toBool(), true);
        QCOMPARE(text->property("lang").toString(), QStringLiteral("ar"));
        const auto bubble
            = [tip] { return qvariant_cast<QObject*>(tip->property("background"))->property("color").value<QColor>(); };
        const auto ink = [tip] {
            return qvariant_cast<QObject*>(tip->property("contentItem"))->property("color").value<QColor>();
        };
        const auto themed = [root](const char* theme, const char* colour) {
            return qvariant_cast<QObject*>(root->property(theme))->property(colour).value<QColor>();
        };
        // The dark theme's bubble: light on the dark page, its text dark.
        QCOMPARE(bubble(), themed("darkTheme", "ink"));
        QCOMPARE(ink(), themed("darkTheme", "surface"));
        QVERIFY(bubble().lightness() > ink().lightness());

        root->setProperty("light", true);
        QTRY_COMPARE(bubble(), themed("lightTheme", "ink"));
        QCOMPARE(ink(), themed("lightTheme", "surface"));
        QTRY_COMPARE(text->property("dark").toBool(), false);
    }

private:
    // Opens the fixture's dialog and waits until its opening transition is over.
    bool openDialog()
    {
        QMetaObject::invokeMethod(_view->rootObject(), "openDialog");
        return QTest::qWaitFor([this] {
            QQuickItem* body = findInWindow("dialogBody");
            return body && body->isVisible() && fullyOpened();
        });
    }
    QQuickItem* findInWindow(const char* name) const
    {
        return flurbeam::test::findVisual(_view->contentItem(), QLatin1String(name));
    }
    // The opened overlay's opening transition is over.
    bool fullyOpened() const
    {
        auto* result = qvariant_cast<QObject*>(_view->rootObject()->property("lastResult"));
        QObject* overlay = result ? qvariant_cast<QObject*>(result->property("overlay")) : nullptr;
        return overlay && overlay->property("fullyOpened").toBool();
    }
    QLibrary _module;
    std::unique_ptr<QQuickView> _view;
};

QTEST_MAIN(TestOverlays)
#include "support/quick_items.h"
#include "test_overlays.moc"
