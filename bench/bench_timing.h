#pragma once

// Times a call: five warm-up runs, then `runs` timed ones, in milliseconds.
// A run that fails ends the measurement with ok false.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

struct Timing {
    double median = 0, mean = 0, best = 0;
    bool ok = false;
};

inline Timing measure(const std::function<bool()>& run, int runs)
{
    for (int i = 0; i < 5; ++i)
        if (!run())
            return {};
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        if (!run())
            return {};
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    Timing t;
    t.median = ms[ms.size() / 2];
    t.best = ms.front();
    for (double v : ms)
        t.mean += v / double(ms.size());
    t.ok = true;
    return t;
}
