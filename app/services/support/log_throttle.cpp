/*
 * Rate-limits log lines per source and reason. Each key remembers when it last went out and how
 * many occurrences were held back since then. A call inside the window only adds to that count.
 * The first call after the window writes the line with the held count appended and starts a new
 * window.
 */
#include "services/support/log_throttle.h"

#include "services/support/log_line.h"

#include <QElapsedTimer>

#include <algorithm>

namespace flurbeam {

namespace {
qint64 monotonicMs()
{
    // Started on first use and shared by every throttle; only differences between readings matter.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

LogThrottle::LogThrottle(std::chrono::milliseconds window, qsizetype maxKeys)
    : _window(window)
    , _maxKeys(maxKeys)
    , _now(monotonicMs)
{
}

bool LogThrottle::log(const QString& source, const QString& reason, const QString& line, qint64 occurrences)
{
    const qint64 now = _now();
    // The newline separator keeps ("ab","c") apart from ("a","bc").
    const QString key = source + QLatin1Char('\n') + reason;
    auto it = _entries.find(key);
    if (it != _entries.end() && now - it->loggedAt < _window.count()) {
        it->suppressed += occurrences;
        return false;
    }
    // The line stands for the last occurrence; those before it were held back.
    qint64 suppressed = std::max<qint64>(0, occurrences - 1);
    if (it != _entries.end()) {
        suppressed += it->suppressed;
        *it = Entry { now, 0 };
    } else {
        // A full table first drops entries whose window has passed; if none were quiet, it clears
        // all of them.
        if (_entries.size() >= _maxKeys) {
            // Forget what is quiet; a flood of new sources forgets everything.
            for (auto e = _entries.begin(); e != _entries.end();)
                e = now - e->loggedAt >= _window.count() ? _entries.erase(e) : std::next(e);
            if (_entries.size() >= _maxKeys)
                _entries.clear();
        }
        _entries.insert(key, Entry { now, 0 });
    }
    if (suppressed > 0)
        logLine(line + QStringLiteral(" (%1 more like it suppressed)").arg(suppressed));
    else
        logLine(line);
    return true;
}

} // namespace flurbeam
