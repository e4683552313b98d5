// The worked example of a state object bound to QML (see CONTRIBUTING.md):
// the real LocaleProvider handed to a component as a required property; the
// test changes the state from C++ and from a click, and reads the bound items.
#include "providers/locale_provider.h"
#include "support/temp_preferences.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace flurbeam;

class TestLocaleBinding : public QObject {
    Q_OBJECT
private slots:
    void componentFollowsTheProvider()
    {
        test::TempPreferences prefs; // never the real user's settings
        LocaleProvider provider([] { return QStringList { QStringLiteral("fr-FR") }; });
        QQuickView view;
        view.setInitialProperties({ { "localeProvider", QVariant::fromValue<QObject*>(&provider) } });
        view.setSource(QUrl::fromLocalFile(
            qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/qml/example/LanguageLabel.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        QQuickItem* title = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("title"));
        QVERIFY(title);

        // The system language, through the provider's table.
        QCOMPARE(title->property("text").toString(), QStringLiteral("Diagnostic réseau"));
        QCOMPARE(title->property("horizontalAlignment").toInt(), int(Qt::AlignLeft));

        // A change made in C++ reaches the bindings through the change signal.
        QVERIFY(provider.setLanguage(QStringLiteral("es")));
        QCOMPARE(title->property("text").toString(), QStringLiteral("Diagnóstico de red"));

        // A click calls the provider's invokable; the state, not the QML, decides.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(160, 40));
        QTRY_COMPARE(provider.languageCode(), QStringLiteral("ar"));
        QCOMPARE(title->property("text").toString(), QStringLiteral("تشخيص الشبكة"));
        QCOMPARE(title->property("horizontalAlignment").toInt(), int(Qt::AlignRight));
    }
};

QTEST_MAIN(TestLocaleBinding)
#include "test_locale_binding.moc"
