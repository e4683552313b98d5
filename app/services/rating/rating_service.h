#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace flurbeam {

class TimerSource;

// Counts finished transfers and decides when to ask for a rating; records the
// answer and opens the feedback mail or the store page. Everything it
// remembers lies in the per-user preference store.
class RatingService {
public:
    static inline const QString hasRatedKey = QStringLiteral("flurbeam_has_rated_app");
    static inline const QString countKey = QStringLiteral("flurbeam_successful_transfers_count");
    static inline const QString lastPromptKey = QStringLiteral("flurbeam_last_rate_prompt_timestamp");
    // More than this since the last prompt or postponement before asking again.
    static constexpr qint64 repromptAfterMs = 259200000; // 72 h
    static constexpr int promptDelayMs = 600;

    // Whether the count that was just reached asks for the prompt.
    static bool shouldPrompt(int count, std::optional<qint64> lastPromptMs, qint64 nowMs);

    // Counts one finished batch. When the prompt is due and the calling screen
    // (context) still exists 600 ms later, showDialog is called with it and the
    // future gives true. A store that cannot be read or written ends the call
    // with a log line and false.
    static QFuture<bool> recordSuccessfulTransfer(QObject* context, std::function<void(QObject*)> showDialog);

    // False (with a log line) when the store could not be written.
    static bool markRated();
    static bool markPostponed();
    // The rated mark is stored only once the link actually opened; a launch
    // that fails leaves the prompt for later. True when it opened.
    static bool launchFeedbackEmail();
    static bool launchStoreReview();

    static QUrl feedbackMailUrl();

    // Tests: the clock and timers to use (nullptr: the system ones).
    static void setTimerSource(TimerSource* timers);
};

} // namespace flurbeam
