#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>

namespace flurbeam {

// Keeps a peer from filling the log: a line for the same source and reason
// goes out at most once per window; the next one that goes out says how many
// were held back meanwhile. Bounded in the number of sources it remembers.
class LogThrottle {
public:
    explicit LogThrottle(std::chrono::milliseconds window = std::chrono::seconds(10), qsizetype maxKeys = 1024);

    // Writes line (through logLine) unless source and reason were logged
    // within the window. True when it went out. `occurrences` is how many
    // events happened since the caller's last call, this one the last of them
    // (for a caller that counts them itself); the line tells how many before
    // it were held back.
    bool log(const QString& source, const QString& reason, const QString& line, qint64 occurrences = 1);

    // Milliseconds of a monotonic clock; tests put in their own.
    void setClock(std::function<qint64()> now) { _now = std::move(now); }

private:
    struct Entry {
        qint64 loggedAt = 0;
        qint64 suppressed = 0;
    };
    std::chrono::milliseconds _window;
    qsizetype _maxKeys;
    QHash<QString, Entry> _entries;
    std::function<qint64()> _now;
};

} // namespace flurbeam
