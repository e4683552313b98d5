/*
 * Backs the pairing sheet's View & Grab switch: load reads the current state once, and
 * toggleBackgroundAirGrab drives the service through a coroutine that reports the outcome in a
 * snack bar. The service is held through a QPointer and looked up again after an await, since it
 * may vanish mid-change. _busy is set before the work starts and cleared on both the normal and
 * the exception path, so toggles that arrive meanwhile are dropped.
 */
#include "widgets/sheets/paired_devices_sheet_state.h"

#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "widgets/snack_bar_queue.h"

namespace flurbeam {

void PairedDevicesSheetState::setAirGestureService(QObject* service)
{
    // An unchanged pointer returns early so QML bindings are not notified without a change.
    if (_service == service)
        return;
    _service = service;
    emit airGestureServiceChanged();
}

void PairedDevicesSheetState::load()
{
    loadState();
}

QFuture<void> PairedDevicesSheetState::loadState()
{
    AirGrabSwitch* s = service();
    if (!s)
        co_return;
    QFuture<bool> running = s->isBackgroundAirGrabRunning();
    const bool on = co_await running; // dropped when the sheet is gone by then
    _running = on;
    emit changed();
}

void PairedDevicesSheetState::toggleBackgroundAirGrab(bool wanted)
{
    toggle(wanted);
}

QFuture<void> PairedDevicesSheetState::toggle(bool wanted)
{
    // A second toggle while one runs, or one without a service that casts to AirGrabSwitch,
    // completes at once and changes nothing.
    if (_busy || !service())
        return coro::ready();
    _busy = true;
    emit changed();
    return runToggle(wanted);
}

QFuture<void> PairedDevicesSheetState::runToggle(bool wanted)
{
    AirGrabSwitch* s = service();
    try {
        if (!wanted) {
            QFuture<bool> stopped = s->stopBackgroundAirGrab();
            // The result of stopping is not looked at; the switch shows off either way.
            co_await stopped;
            _running = false;
        } else {
            // Turning on first ends the foreground camera run, then starts background mode.
            QFuture<void> foregroundStopped = s->stop();
            co_await foregroundStopped;
            s = service(); // the service may be gone by now
            if (!s)
                throw std::runtime_error("the air-gesture service is gone");
            QFuture<bool> started = s->startBackgroundAirGrab();
            const bool ok = co_await started;
            _running = ok;
            if (ok) {
                SnackBarQueue::instance()->show(
                    startedText, SnackBarQueue::defaultDurationMs, QStringLiteral("success"));
            } else {
                // The service is read again because it may have gone during the start; an absent
                // or empty error falls back to cameraFailedText.
                const std::optional<QString> error = service() ? service()->lastDesktopError() : std::nullopt;
                SnackBarQueue::instance()->show(error && !error->isEmpty() ? *error : cameraFailedText,
                    SnackBarQueue::defaultDurationMs, QStringLiteral("error"));
            }
        }
    } catch (...) {
        logLine(QStringLiteral("[PairedDevicesSheet] View & Grab switch failed: ")
            + exceptionText(std::current_exception()));
        // Busy is cleared and changed emitted before the exception goes on, so the switch does not
        // stay locked after a failure.
        _busy = false;
        emit changed();
        throw;
    }
    _busy = false;
    emit changed();
}

} // namespace flurbeam
