// The rating dialog in a window: its stars and main button, what each answer
// stores and opens, and the counting hook that opens it 600 ms after the
// second finished transfer.
#include "app/services/rating/recording_launcher.h"
#include "config/preferences.h"
#include "qml/sheets/sheets_fixture.h"
#include "services/rating/product_links.h"
#include "services/rating/rating_service.h"
#include "support/fake_timer_source.h"
#include "support/temp_preferences.h"
#include "widgets/sheets/rating_prompt.h"

#include <QGuiApplication>
#include <QSignalSpy>

using namespace flurbeam;
using namespace flurbeam::test;
using flurbeam::test::SheetsHost;

class TestRateUsDialog : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        _prefs = std::make_unique<flurbeam::test::TempPreferences>();
        _launcher = std::make_unique<flurbeam::test::RecordingLauncher>();
        QVERIFY(_host.load());
    }
    void cleanup()
    {
        _host.view.reset();
        _launcher.reset();
    }

    // The dialog opens at 5 stars with the store label; picking 3 stars turns the main button into
    // the feedback action and picking 4 turns it back, so the switch lies between 3 and 4 stars.
    void starsSwitchTheMainButton()
    {
        open();
        QQuickItem* label = _host.find("rateMainLabel");
        QCOMPARE(label->property("text").toString(), QStringLiteral("Rate on Microsoft Store"));
        QCOMPARE(_dialog->property("rating").toInt(), 5);
        _host.click(_host.find("star3"));
        QCOMPARE(_dialog->property("rating").toInt(), 3);
        QCOMPARE(label->property("text").toString(), QStringLiteral("Send Feedback"));
        _host.click(_host.find("star4"));
        QCOMPARE(label->property("text").toString(), QStringLiteral("Rate on Microsoft Store"));
    }

    // Each row opens the dialog, optionally clicks a star (0 means no click), then taps one
    // control, or the window corner when the control is empty, and states which link is expected
    // and which of the two preference keys should end up set.
    void answers_data()
    {
        QTest::addColumn<int>("star"); // 0: leave the five stars
        QTest::addColumn<QString>("control"); // what is tapped
        QTest::addColumn<QString>("opened"); // the link opened, if any
        QTest::addColumn<bool>("rated");
        QTest::addColumn<bool>("postponed");
        QTest::newRow("five stars, store") << 0 << "rateMainButton" << ProductLinks::storePage << true << false;
        // The mail row is matched only by prefix later, so anything the dialog appends after the
        // address does not matter.
        QTest::newRow("two stars, mail") << 2 << "rateMainButton"
                                         << "mailto:" + ProductLinks::feedbackMail << true << false;
        // Later opens nothing and does not mark the app as rated, but it writes the last-prompt
        // key, which is what postponed checks.
        QTest::newRow("later") << 0 << "rateLaterButton" << QString() << false << true;
        // Tapping outside dismisses the dialog with no effect: no link, no rated flag and no
        // last-prompt key.
        QTest::newRow("tap outside") << 0 << "" << QString() << false << false;
    }
    void answers()
    {
        QFETCH(int, star);
        QFETCH(QString, control);
        QFETCH(QString, opened);
        QFETCH(bool, rated);
        QFETCH(bool, postponed);
        open();
        if (star)
            _host.click(_host.find(qPrintable(QStringLiteral("star%1").arg(star))));
        // The point (4, 4) is the window's corner, outside the centred panel, so the click lands
        // on whatever lies around the panel.
        if (control.isEmpty())
            QTest::mouseClick(_host.view.get(), Qt::LeftButton, {}, QPoint(4, 4));
        else
            _host.click(_host.find(qPrintable(control)));
        // The answer must both finish the result object and remove the panel from the scene before
        // the stored effects are checked.
        QTRY_VERIFY(_result->property("finished").toBool());
        QTRY_VERIFY(!_host.find("rateUsDialogPanel"));
        if (opened.isEmpty()) {
            QVERIFY(_launcher->urls.isEmpty());
        } else {
            QCOMPARE(_launcher->urls.size(), 1);
            QVERIFY(_launcher->urls.first().toString().startsWith(opened));
        }
        // The store is reopened and read back, so the checks see what the answer wrote, not any
        // state held by the dialog.
        auto prefs = Preferences::open();
        QCOMPARE(prefs->value(RatingService::hasRatedKey, false).toBool(), rated);
        // Postponement is tested by the key's presence alone, not by its value.
        QCOMPARE(prefs->contains(RatingService::lastPromptKey), postponed);
    }

    // With the fake clock installed, two recorded transfers arm the prompt; 599 ms later nothing
    // has fired, and the 600th millisecond fires exactly one prompted signal, after which the
    // panel appears.
    void countingHookOpensTheDialogOverAStillOpenScreen()
    {
        FakeTimerSource clock;
        RatingService::setTimerSource(&clock);
        QSignalSpy prompted(RatingPrompt::instance(), &RatingPrompt::prompted);
        RatingPrompt::instance()->recordSuccessfulTransfer(_host.root());
        RatingPrompt::instance()->recordSuccessfulTransfer(_host.root());
        clock.advance(599);
        QCOMPARE(prompted.count(), 0);
        clock.advance(1);
        QCOMPARE(prompted.count(), 1);
        QTRY_VERIFY(_host.find("rateUsDialogPanel"));
        // The clock is a local, so the service's timer source is reset to nullptr before the clock
        // goes out of scope.
        RatingService::setTimerSource(nullptr);
    }

    void companionCardAndBanner()
    {
        // Both the store button and the get-app button must open the same store page, so the
        // launcher records that URL twice in order.
        QMetaObject::invokeMethod(_host.root(), "makeCompanion");
        QCOMPARE(_host.find("companionStoreLabel")->property("text").toString(),
            QStringLiteral("Get Lumevra on Google Play"));
        _host.click(_host.find("companionStoreButton"));
        _host.click(_host.find("companionGetApp"));
        QCOMPARE(_launcher->urls,
            (QList<QUrl> { QUrl(ProductLinks::lumevraStorePage), QUrl(ProductLinks::lumevraStorePage) }));
        // The banner is fetched before it is closed, so its visibility can still be read after the
        // close.
        QQuickItem* banner = _host.find("companionAppBanner");
        _host.click(_host.find("companionBannerClose"));
        QVERIFY(!banner->isVisible());
    }

private:
    // Shared opening step: it shows the prompt, waits until it reports fully open, takes the
    // dialog object from the result's overlay property, and waits for the panel to reach scale 1.0
    // so that later clicks hit the panel's final geometry.
    void open()
    {
        _result = RatingPrompt::instance()->show(_host.root());
        QVERIFY(_result);
        QTRY_VERIFY(flurbeam::test::fullyOpened(_result));
        _dialog = qvariant_cast<QObject*>(_result->property("overlay"));
        QTRY_COMPARE(_host.find("rateUsDialogPanel")->scale(), 1.0);
    }

    SheetsHost _host;
    std::unique_ptr<flurbeam::test::TempPreferences> _prefs;
    std::unique_ptr<flurbeam::test::RecordingLauncher> _launcher;
    // Guarded pointers become null if the prompt or its overlay is destroyed when the dialog
    // closes.
    QPointer<QObject> _result;
    QPointer<QObject> _dialog;
};

QTEST_MAIN(TestRateUsDialog)
#include "test_rate_us_dialog.moc"
