/*
 * Stands in for AirGrabSwitch: each of its four asynchronous calls appends its name to calls and
 * returns a started future that stays pending until the test calls answer or fail with that name.
 * Pending promises wait in two maps keyed by name, one per result type, and lastDesktopError
 * returns error as the test set it. A call repeated before its answer replaces the earlier promise
 * under the same name.
 */
#pragma once

// An air-gesture service for the View & Grab switch whose every answer the
// test gives by hand, recording the calls in order.
#include "widgets/sheets/air_grab_switch.h"

#include <QPromise>
#include <QStringList>

#include <map>
#include <memory>

namespace flurbeam::test {

class FakeAirGrabSwitch : public AirGrabSwitch {
    Q_OBJECT
public:
    QStringList calls;
    std::optional<QString> error;

    QFuture<bool> isBackgroundAirGrabRunning() override { return pending<bool>(QStringLiteral("isRunning")); }
    QFuture<void> stop() override { return pending<void>(QStringLiteral("stop")); }
    QFuture<bool> startBackgroundAirGrab() override { return pending<bool>(QStringLiteral("start")); }
    QFuture<bool> stopBackgroundAirGrab() override { return pending<bool>(QStringLiteral("stopBackground")); }
    std::optional<QString> lastDesktopError() const override { return error; }

    // True while a call of that name waits for its answer.
    bool waiting(const QString& call) const { return _bools.count(call) || _voids.count(call); }
    // The answered future: awaitDelivered(it) waits until its waiters were told.
    QFuture<bool> answer(const QString& call, bool value)
    {
        // at throws when nothing waits under that name; the promise is taken out first, so waiting
        // turns false before the result is delivered.
        auto p = std::move(_bools.at(call));
        _bools.erase(call);
        QFuture<bool> f = p->future();
        p->addResult(value);
        p->finish();
        return f;
    }
    void answer(const QString& call)
    {
        auto p = std::move(_voids.at(call));
        _voids.erase(call);
        p->finish();
    }
    void fail(const QString& call)
    {
        auto p = std::move(_voids.at(call));
        _voids.erase(call);
        // The void future finishes with an exception instead of completing normally.
        p->setException(std::make_exception_ptr(std::runtime_error("camera driver crashed")));
        p->finish();
    }

private:
    template <typename T> QFuture<T> pending(const QString& call)
    {
        calls << call;
        auto p = std::make_unique<QPromise<T>>();
        // Started so the future reports running until it is answered.
        p->start();
        QFuture<T> f = p->future();
        if constexpr (std::is_void_v<T>)
            _voids[call] = std::move(p);
        else
            _bools[call] = std::move(p);
        return f;
    }
    std::map<QString, std::unique_ptr<QPromise<bool>>> _bools;
    std::map<QString, std::unique_ptr<QPromise<void>>> _voids;
};

} // namespace flurbeam::test
