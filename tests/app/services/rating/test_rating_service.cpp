// When the rating prompt comes, what the answers store, and what a failed
// launch or a broken preference store leaves behind.
#include "app/services/rating/recording_launcher.h"
#include "config/preferences.h"
#include "services/rating/ecosystem_service.h"
#include "services/rating/product_links.h"
#include "services/rating/rating_service.h"
#include "support/fake_timer_source.h"
#include "support/temp_preferences.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <QUrlQuery>

using namespace flurbeam;
using namespace flurbeam::test;
using flurbeam::test::RecordingLauncher;

namespace {
// One hour in milliseconds, the unit of the fake clock and of the times passed to shouldPrompt.
constexpr qint64 hour = 3600 * 1000;
}

class TestRatingService : public QObject {
    Q_OBJECT
private slots:
    // Each test gets fresh temporary preferences and a fake clock set to 1,700,000,000,000 ms. The
    // clock is installed in RatingService so the prompt wait only moves when the test advances it;
    // cleanup uninstalls it.
    void init()
    {
        _prefs = std::make_unique<flurbeam::test::TempPreferences>();
        _clock = std::make_unique<FakeTimerSource>(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
        RatingService::setTimerSource(_clock.get());
    }
    void cleanup() { RatingService::setTimerSource(nullptr); }

    void promptRule_data();
    void promptRule();
    void countsAndPromptsOverTime();
    void screenGoneDuringTheWaitGetsNoDialog();
    void answers_data();
    void answers();
    void brokenPreferenceStoreEndsTheCall();
    void companionStorePage();

private:
    // Runs one counted transfer to its end; whether the dialog was shown.
    bool transfer(QObject* screen)
    {
        // Advancing to one millisecond short of promptDelayMs shows that nothing fires early; only
        // the final millisecond may finish the future and show the dialog. A future that is
        // finished at once means no prompt was due, and its result is false.
        int shown = 0;
        QFuture<bool> f = RatingService::recordSuccessfulTransfer(screen, [&](QObject*) { ++shown; });
        if (!f.isFinished()) {
            _clock->advance(RatingService::promptDelayMs - 1);
            if (f.isFinished() || shown)
                return false; // too early
            _clock->advance(1);
        }
        return f.isFinished() && f.result() && shown == 1;
    }
    // Opens the preferences again for each read, so the value is what RatingService has stored by
    // then.
    QVariant stored(const QString& key) { return Preferences::open()->value(key); }

    std::unique_ptr<flurbeam::test::TempPreferences> _prefs;
    std::unique_ptr<FakeTimerSource> _clock;
};

// The rows set out the rule. The 2nd transfer prompts whatever the last prompt time. The 5th and
// 10th need more than 72 h since the last prompt (exactly 72 h is refused) or no earlier prompt at
// all. The 1st, 3rd and 7th never prompt.
void TestRatingService::promptRule_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("sinceLast"); // -1: never prompted
    QTest::addColumn<bool>("prompt");
    QTest::newRow("1st") << 1 << qint64(-1) << false;
    QTest::newRow("2nd, no time rule") << 2 << qint64(0) << true;
    QTest::newRow("3rd") << 3 << qint64(-1) << false;
    QTest::newRow("5th before 72 h") << 5 << 72 * hour << false;
    QTest::newRow("5th after 72 h") << 5 << 72 * hour + 1 << true;
    QTest::newRow("5th never prompted") << 5 << qint64(-1) << true;
    QTest::newRow("7th after 72 h") << 7 << 100 * hour << false;
    QTest::newRow("10th after 72 h") << 10 << 73 * hour << true;
}

void TestRatingService::promptRule()
{
    QFETCH(int, count);
    QFETCH(qint64, sinceLast);
    QFETCH(bool, prompt);
    const qint64 now = 1'700'000'000'000;
    // A sinceLast of -1 becomes "never prompted"; otherwise the last prompt lies that many
    // milliseconds before now.
    const std::optional<qint64> last = sinceLast < 0 ? std::nullopt : std::optional(now - sinceLast);
    QCOMPARE(RatingService::shouldPrompt(count, last, now), prompt);
}

void TestRatingService::countsAndPromptsOverTime()
{
    QObject screen;
    QVERIFY(!transfer(&screen));
    QCOMPARE(stored(RatingService::countKey).toInt(), 1);
    QVERIFY(!stored(RatingService::lastPromptKey).isValid());
    // The 2nd transfer prompts. The stored time is when the wait began, which is promptDelayMs
    // before the clock reading after transfer returns.
    QVERIFY(transfer(&screen)); // 2nd
    const qint64 promptedAt = _clock->now().toMSecsSinceEpoch() - RatingService::promptDelayMs;
    QCOMPARE(stored(RatingService::lastPromptKey).toLongLong(), promptedAt);
    QVERIFY(!transfer(&screen));
    QVERIFY(!transfer(&screen));
    QVERIFY(!transfer(&screen)); // 5th, within 72 h of the 2nd
    QCOMPARE(stored(RatingService::countKey).toInt(), 5);
    for (int i = 6; i < 10; ++i)
        QVERIFY(!transfer(&screen));
    // "Maybe Later" at some point restarts the 72 h.
    _clock->advance(80 * hour);
    QVERIFY(RatingService::markPostponed());
    _clock->advance(71 * hour);
    QVERIFY(!transfer(&screen)); // 10th
    for (int i = 11; i < 15; ++i)
        QVERIFY(!transfer(&screen));
    // Now 73 h have passed since the postponement, so the 15th transfer prompts.
    _clock->advance(2 * hour);
    QVERIFY(transfer(&screen)); // 15th
    // Rated: never again, and the count stops.
    QVERIFY(RatingService::markRated());
    for (int i = 0; i < 10; ++i)
        QVERIFY(!transfer(&screen));
    QCOMPARE(stored(RatingService::countKey).toInt(), 15);
}

void TestRatingService::screenGoneDuringTheWaitGetsNoDialog()
{
    QObject first;
    // The first transfer brings the count to 1, so the next call is the 2nd, which prompts.
    QVERIFY(!transfer(&first));
    auto screen = std::make_unique<QObject>();
    int shown = 0;
    QFuture<bool> f = RatingService::recordSuccessfulTransfer(screen.get(), [&](QObject*) { ++shown; });
    QVERIFY(!f.isFinished());
    // The prompt time is stored before the wait.
    QCOMPARE(stored(RatingService::lastPromptKey).toLongLong(), _clock->now().toMSecsSinceEpoch());
    // The screen is destroyed between two clock steps. The future must still finish, with false
    // and no dialog, and the retry gives the event loop time to deliver that.
    _clock->advance(300);
    screen.reset();
    _clock->advance(300);
    QTRY_VERIFY(f.isFinished());
    QCOMPARE(f.result(), false);
    QCOMPARE(shown, 0);
}

void TestRatingService::answers_data()
{
    QTest::addColumn<bool>("store");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<int>("urlsTried");
    QTest::addColumn<bool>("opens");
    // urlsTried is how many links the launcher was asked to open, and "*" makes every link fail.
    // The store answer falls back to the source page only when the store page fails, so it tries
    // at most two links; the mail answer tries one.
    const QString storePage = ProductLinks::storePage;
    QTest::newRow("mail opens") << false << QStringList() << 1 << true;
    QTest::newRow("no mail client") << false << QStringList { QStringLiteral("*") } << 1 << false;
    QTest::newRow("store opens") << true << QStringList() << 1 << true;
    QTest::newRow("store fails, source page opens") << true << QStringList { storePage } << 2 << true;
    QTest::newRow("nothing opens") << true << QStringList { QStringLiteral("*") } << 2 << false;
}

void TestRatingService::answers()
{
    QFETCH(bool, store);
    QFETCH(QStringList, failing);
    QFETCH(int, urlsTried);
    QFETCH(bool, opens);
    RecordingLauncher launcher;
    launcher.failing = failing;
    QList<bool> ratedAtLaunch;
    // Records the stored rated flag at each open attempt, to show it was written before any link
    // was tried.
    launcher.onOpen = [&](const QUrl&) { ratedAtLaunch << stored(RatingService::hasRatedKey).toBool(); };
    const bool opened = store ? RatingService::launchStoreReview() : RatingService::launchFeedbackEmail();
    QCOMPARE(opened, opens);
    QCOMPARE(launcher.urls.size(), urlsTried);
    // The mark is stored before any link is tried, whether or not one opens.
    QCOMPARE(ratedAtLaunch, QList<bool>(urlsTried, true));
    if (store) {
        QCOMPARE(launcher.urls.first(), QUrl(ProductLinks::storePage));
        if (urlsTried == 2)
            QCOMPARE(launcher.urls.last(), QUrl(ProductLinks::sourcePage));
    } else {
        // The mailto link carries the feedback address as its path and a fixed subject and body as
        // query items.
        const QUrl mail = launcher.urls.first();
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        QCOMPARE(mail.path(), ProductLinks::feedbackMail);
        const QUrlQuery q(mail);
        QCOMPARE(
            q.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Flurbeam User Feedback"));
        QCOMPARE(q.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
            QStringLiteral("Hi Flurbeam team,\n\nHere is how you can improve Flurbeam:\n"));
    }
    // Rated either way: the 2nd transfer no longer asks.
    QObject screen;
    // With the rated flag set the count stops, so the transfer that would have been the 2nd does
    // not prompt.
    QVERIFY(!transfer(&screen));
    QVERIFY(!transfer(&screen));
}

void TestRatingService::brokenPreferenceStoreEndsTheCall()
{
    // A folder where the store's file should be: it can be neither read nor written.
    QVERIFY(QDir().mkpath(Preferences::open()->fileName()));
    QObject screen;
    int shown = 0;
    // Each call ends at once with false, shows nothing and leaves no timer running. Marking the
    // app rated or postponed then reports the failed write.
    for (int i = 0; i < 3; ++i) {
        QFuture<bool> f = RatingService::recordSuccessfulTransfer(&screen, [&](QObject*) { ++shown; });
        QVERIFY(f.isFinished());
        QCOMPARE(f.result(), false);
    }
    QCOMPARE(shown, 0);
    QCOMPARE(_clock->activeCount(), 0);
    QVERIFY(!RatingService::markRated());
    QVERIFY(!RatingService::markPostponed());
    RecordingLauncher launcher;
    QVERIFY(RatingService::launchStoreReview()); // the page opens; only the mark is lost
}

void TestRatingService::companionStorePage()
{
    // The launcher installs itself as the DesktopLauncher instance for this scope. The companion
    // app is not installed here, and its store link must contain its app id. Once every link
    // fails, opening its store page reports false.
    RecordingLauncher launcher;
    QVERIFY(!EcosystemService::isLumevraInstalled());
    QVERIFY(EcosystemService::openLumevraStore());
    QCOMPARE(launcher.urls, QList<QUrl> { QUrl(ProductLinks::lumevraStorePage) });
    QVERIFY(ProductLinks::lumevraStorePage.contains(ProductLinks::lumevraAppId));
    launcher.failing = QStringList { QStringLiteral("*") };
    QVERIFY(!EcosystemService::openLumevraStore());
}

int main(int argc, char** argv)
{
    // The QGuiApplication is created by hand before the test object runs, instead of through a
    // test main macro.
    QGuiApplication app(argc, argv);
    TestRatingService t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_rating_service.moc"
