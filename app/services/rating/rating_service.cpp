/*
 * Keeps the rating prompt's state in the preference store and decides when to show the prompt.
 * recordSuccessfulTransfer counts a transfer, stores the prompt time when one is due, and shows
 * the dialog after a delay through the timer source. markRated and markPostponed record the user's
 * answer, and the launch methods open the mail or store link. Clock and timers come from the
 * system unless setTimerSource supplies others.
 */
#include "services/rating/rating_service.h"

#include "config/preferences.h"
#include "services/launcher/desktop_launcher.h"
#include "services/rating/product_links.h"
#include "services/support/log_line.h"
#include "services/support/timer_source.h"

#include <QPointer>
#include <QPromise>
#include <QQuickItem>
#include <QUrlQuery>

#include <memory>

namespace flurbeam {

namespace {

TimerSource* g_timers = nullptr;

TimerSource* timers()
{
    return g_timers ? g_timers : TimerSource::system();
}

qint64 nowMs()
{
    return timers()->now().toMSecsSinceEpoch();
}

QString statusText(QSettings::Status s)
{
    // Only called after a failure, so any status other than an access error reads as malformed.
    return s == QSettings::AccessError ? QStringLiteral("the preference store cannot be accessed")
                                       : QStringLiteral("the preference store is malformed");
}

// Writes one value; false with a log line when the store refused it.
bool store(const QString& key, const QVariant& value, const char* what)
{
    // Opens the store afresh for every write.
    auto settings = Preferences::open();
    if (settings->status() == QSettings::NoError && Preferences::store(*settings, key, value))
        return true;
    logLine(QStringLiteral("[RatingService] ") + QLatin1String(what) + QStringLiteral(": ")
        + statusText(settings->status()));
    return false;
}

// A screen still exists while it lives and, for an item, stays in a window.
bool mounted(const QPointer<QObject>& context)
{
    if (!context)
        return false;
    // An item removed from its window counts as gone even while the object still lives.
    if (auto* item = qobject_cast<QQuickItem*>(context.data()))
        return item->window() != nullptr;
    return true;
}

QFuture<bool> readyBool(bool value)
{
    // A future that is already finished, for the paths that end at once.
    QPromise<bool> p;
    p.start();
    p.addResult(value);
    p.finish();
    return p.future();
}

} // namespace

void RatingService::setTimerSource(TimerSource* t)
{
    g_timers = t;
}

bool RatingService::shouldPrompt(int count, std::optional<qint64> lastPromptMs, qint64 now)
{
    // E.g. counts 2, 5, 10 and 15 can prompt, 3 and 4 never; a count of 10 one hour after a prompt
    // does not, and one exactly 72 h after does not either, since the test is strict.
    if (count == 2)
        return true;
    return count > 2 && count % 5 == 0 && (!lastPromptMs || now - *lastPromptMs > repromptAfterMs);
}

QFuture<bool> RatingService::recordSuccessfulTransfer(QObject* context, std::function<void(QObject*)> showDialog)
{
    auto settings = Preferences::open();
    if (settings->status() != QSettings::NoError) {
        logLine(QStringLiteral("[RatingService] Counting a transfer failed: ") + statusText(settings->status()));
        return readyBool(false);
    }
    // Once rated, transfers stop being counted.
    if (settings->value(hasRatedKey, false).toBool())
        return readyBool(false);
    // The count is stored before the prompt decision, so every transfer counts whether or not a
    // prompt follows.
    const int count = settings->value(countKey, 0).toInt() + 1;
    if (!Preferences::store(*settings, countKey, count)) {
        logLine(QStringLiteral("[RatingService] Counting a transfer failed: ") + statusText(settings->status()));
        return readyBool(false);
    }
    const QVariant stored = settings->value(lastPromptKey);
    std::optional<qint64> last;
    if (stored.isValid())
        last = stored.toLongLong();
    const qint64 now = nowMs();
    QPointer<QObject> screen(context);
    if (!shouldPrompt(count, last, now) || !mounted(screen))
        return readyBool(false);
    // The prompt time is stored before the delay, so it counts even if the screen is gone when the
    // timer fires.
    if (!Preferences::store(*settings, lastPromptKey, now)) {
        logLine(QStringLiteral("[RatingService] Storing the prompt time failed: ") + statusText(settings->status()));
        return readyBool(false);
    }

    // Shared by the callback so the promise and timer live until the timer fires.
    struct Pending {
        QPromise<bool> promise;
        std::unique_ptr<ScheduledTimer> timer;
    };
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<bool> future = pending->promise.future();
    pending->timer = timers()->singleShot(promptDelayMs, [pending, screen, showDialog = std::move(showDialog)] {
        const bool show = mounted(screen);
        // With no showDialog the future still gives true while the screen exists.
        if (show && showDialog)
            showDialog(screen.data());
        pending->promise.addResult(show);
        pending->promise.finish();
        pending->timer.reset(); // ends the cycle; the timer allows it from inside its callback
    });
    return future;
}

bool RatingService::markRated()
{
    return store(hasRatedKey, true, "Storing the rating failed");
}

bool RatingService::markPostponed()
{
    return store(lastPromptKey, nowMs(), "Postponing the prompt failed");
}

QUrl RatingService::feedbackMailUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(ProductLinks::feedbackMail);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Flurbeam User Feedback"));
    query.addQueryItem(
        QStringLiteral("body"), QStringLiteral("Hi Flurbeam team,\n\nHere is how you can improve Flurbeam:\n"));
    // The query is already percent-encoded by QUrlQuery, so the body's line breaks reach the mail
    // program escaped.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

bool RatingService::launchFeedbackEmail()
{
    // Marked first: a user whose mail program does not open is not asked again.
    markRated();
    return DesktopLauncher::instance()->openUrl(feedbackMailUrl());
}

bool RatingService::launchStoreReview()
{
    markRated();
    DesktopLauncher* launcher = DesktopLauncher::instance();
    // The source page is tried only when the store page does not open; true when either did.
    return launcher->openUrl(QUrl(ProductLinks::storePage)) || launcher->openUrl(QUrl(ProductLinks::sourcePage));
}

} // namespace flurbeam
