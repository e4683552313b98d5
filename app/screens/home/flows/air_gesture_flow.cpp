/*
 * Drives the home screen's in-app air gestures from property inputs, camera frames and peer
 * claims. Every input setter stores its value, emits changed and calls sync, except
 * setIncomingBatchActive. sync starts or stops the camera and fires a late catch. handleFrame
 * turns a fist into a staged grab through _stage, and a centred open palm into withdrawGrab. An
 * open hand catches a peer's offer. _stageCount numbers each stage and each end, so the
 * asynchronous answers of stageAirGrab and the portal connect can tell they are stale. The
 * screenshot fields track the lifetime of View & Grab capture files: held, staged, claimed, then
 * deleted.
 */
#include "air_gesture_flow.h"

#include "engine/logger.h"
#include "text/bidi_helper.h"

#include <QFile>
#include <QFileInfo>

namespace flurbeam {

namespace {
const Logger log("HomeScreen");

// A missing path or a non-regular file counts as 0 bytes in a grab's total.
qint64 lengthOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

void removeFile(const QString& path)
{
    // An empty or already missing path does nothing; a failed delete is only logged.
    if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
        log("could not delete air-grab screenshot " + path);
}
} // namespace

AirGestureFlow::AirGestureFlow(
    AirCamera* camera, AirGrabDevices* devices, PortalSink* portal, TimerSource* timers, QObject* parent)
    : QObject(parent)
    , _camera(camera)
    , _devices(devices)
    , _portal(portal)
    , _timers(timers ? timers : TimerSource::system())
{
}

AirGestureFlow::~AirGestureFlow()
{
    // A capture still waiting for the batch to end would otherwise be left on disk.
    removeFile(_heldCapture);
}

// ----- inputs -----

void AirGestureFlow::setSelectedFiles(const QStringList& files)
{
    if (files == _selectedFiles)
        return;
    _selectedFiles = files;
    // The selection no longer holds the screenshot. It is dropped, and the grab is withdrawn only
    // when the screenshot was its last staged file and a grab is live on the devices side.
    if (!_screenshot.isEmpty() && !files.contains(_screenshot)) {
        // Cleared or replaced: the screenshot was only ever for this grab.
        const bool staged = _airStagedFiles.contains(_screenshot);
        _airStagedFiles.removeAll(_screenshot);
        if (staged && _airStagedFiles.isEmpty() && _devices->hasStagedGrab())
            withdrawGrab();
        _dropScreenshot();
    }
    if (!_airStagedFiles.isEmpty()) {
        // A file removed from the selection leaves the staged grab too, so a
        // claim never sends it.
        QStringList remaining;
        for (const QString& f : std::as_const(_airStagedFiles))
            if (files.contains(f))
                remaining << f;
        // Re-staging with a live grab sends the new count and label to the devices side. Without a
        // live grab, only the list is trimmed.
        if (remaining != _airStagedFiles) {
            if (remaining.isEmpty()) {
                withdrawGrab();
            } else if (_devices->hasStagedGrab()) {
                _stage(remaining);
            } else {
                _airStagedFiles = remaining;
            }
        }
    }
    emit changed();
    sync();
}

void AirGestureFlow::setAppVisible(bool visible)
{
    if (visible == _appVisible)
        return;
    _appVisible = visible;
    if (visible) {
        // Coming back clears the retry delay.
        _retryNotBefore.reset();
        _retryTimer.reset();
    }
    emit changed();
    sync();
}

void AirGestureFlow::setTransferScreenVisible(bool visible)
{
    if (visible == _transferScreenVisible)
        return;
    _transferScreenVisible = visible;
    emit changed();
    sync();
}

void AirGestureFlow::setQrSheetOpen(bool open)
{
    if (open == _qrSheetOpen)
        return;
    _qrSheetOpen = open;
    emit changed();
    sync();
}

void AirGestureFlow::setViewAndGrabActive(bool active)
{
    if (active == _viewAndGrabActive)
        return;
    _viewAndGrabActive = active;
    emit changed();
    sync();
}

void AirGestureFlow::setIncomingBatchActive(bool active)
{
    if (active == _incomingBatchActive)
        return;
    _incomingBatchActive = active;
    emit changed();
    // The path is cleared before the replay. handleExternalCapture then sees the batch as inactive
    // and stages the capture instead of holding it again. This setter does not call sync itself;
    // _stageScreenshot does.
    if (!active && !_heldCapture.isEmpty()) {
        const QString path = _heldCapture;
        _heldCapture.clear();
        _heldCaptureTimer.reset();
        handleExternalCapture(path);
    }
}

// ----- derived state -----

bool AirGestureFlow::_sendWithSelection() const
{
    return _devices->isDiscovering() && !_selectedFiles.isEmpty();
}

bool AirGestureFlow::shouldRunCamera() const
{
    // All of these must hold: View & Grab off, window shown, no transfer screen, no QR sheet, and
    // either a selection while discovering or receive mode.
    return !_viewAndGrabActive && _appVisible && !_transferScreenVisible && !_qrSheetOpen
        && (_sendWithSelection() || _receiveMode());
}

bool AirGestureFlow::shouldSuppressCapture() const
{
    // A hidden app never suppresses View & Grab captures.
    if (!_appVisible)
        return false;
    if (_sendWithSelection())
        return true;
    return _receiveMode();
}

bool AirGestureFlow::auraActive() const
{
    return _devices->hasStagedGrab() || (_receiveMode() && _devices->hasLiveOffer());
}

QString AirGestureFlow::handPostureText() const
{
    switch (_handPosture) {
    case HandPosture::open:
        return QStringLiteral("open");
    case HandPosture::fist:
        return QStringLiteral("fist");
    case HandPosture::transition:
        return QStringLiteral("transition");
    case HandPosture::none:
        break;
    }
    return QStringLiteral("none");
}

namespace {
QString shownName(const QString& name)
{
    return name.isEmpty() ? QString() : BidiHelper::isolate(BidiHelper::sanitizeFileName(name));
}
} // namespace

QString AirGestureFlow::pillFileName() const
{
    // The pill names the first staged file, or the first selected file when nothing is staged.
    const QStringList& files = _airStagedFiles.isEmpty() ? _selectedFiles : _airStagedFiles;
    return files.isEmpty() ? QString() : shownName(QFileInfo(files.first()).fileName());
}

QString AirGestureFlow::pillText() const
{
    const QString name = pillFileName();
    if (name.isEmpty())
        return QStringLiteral("Air Grab ready • Open hand at paired device");
    return QStringLiteral("Grabbed \"%1\" • Open hand at paired device").arg(name);
}

bool AirGestureFlow::bannerVisible() const
{
    // The banner gives way to the pill once a grab is staged.
    return !_devices->hasStagedGrab() && (_viewAndGrabActive || shouldRunCamera());
}

QString AirGestureFlow::bannerKey() const
{
    const bool send = _sendWithSelection();
    const bool viewOnly = _viewAndGrabActive && !send && !_receiveMode();
    const bool running = _cameraRunning();
    // Order matters: a pending start hides an earlier error, and an error shows only while the
    // camera is not running.
    if (_starting)
        return QStringLiteral("starting");
    if (!_airErrorText.isEmpty() && !running)
        return QStringLiteral("error");
    if (!running)
        return QStringLiteral("standby");
    if (_handDetected) {
        // Send and view-only report the posture for fist-to-grab; receive mode only prompts an
        // open palm.
        if (send || viewOnly) {
            if (_handPosture == HandPosture::open)
                return QStringLiteral("handOpen");
            if (_handPosture == HandPosture::fist)
                return QStringLiteral("handFist");
            return QStringLiteral("handOther");
        }
        return QStringLiteral("handCatch");
    }
    if (viewOnly)
        return QStringLiteral("viewOnly");
    if (send)
        return QStringLiteral("sendReady");
    return QStringLiteral("receiveReady");
}

QString AirGestureFlow::bannerText() const
{
    const QString key = bannerKey();
    if (key == QLatin1String("starting"))
        return QStringLiteral("Air Camera starting...");
    if (key == QLatin1String("error"))
        return _airErrorText;
    if (key == QLatin1String("standby"))
        return QStringLiteral("Air Camera standby...");
    if (key == QLatin1String("handOpen"))
        return QStringLiteral("Open palm detected • Close fist to grab");
    if (key == QLatin1String("handFist"))
        return QStringLiteral("Closed fist detected");
    if (key == QLatin1String("handOther"))
        return QStringLiteral("Hand detected • Hold open palm, then close fist");
    if (key == QLatin1String("handCatch"))
        return QStringLiteral("Hand detected • Open palm to catch");
    if (key == QLatin1String("viewOnly"))
        return QStringLiteral("View & Grab active • Close fist over any screen to grab");
    if (key == QLatin1String("sendReady"))
        return QStringLiteral("Air Camera on • Show open palm, then close fist");
    return QStringLiteral("Air Camera on • Open palm to catch");
}

// For example, ["/a/x.png", "/b/y.pdf", "/c/z"] gives "x.png +2".
QString AirGestureFlow::grabLabel(const QStringList& files)
{
    if (files.isEmpty())
        return {};
    QString label = QFileInfo(files.first()).fileName();
    if (files.size() > 1)
        label += QStringLiteral(" +") + QString::number(files.size() - 1);
    return label;
}

// ----- camera -----

void AirGestureFlow::sync()
{
    // An expired grab leaves its preview behind on the peer otherwise.
    _closePreviewOfEndedGrab();
    // Late catch: an open hand shown shortly before the offer arrived.
    if (_receiveMode() && _devices->hasLiveOffer() && _openHandAt && _openHandAt->msecsTo(_now()) <= kLateCatchMs) {
        _openHandAt.reset();
        emit hapticRequested(QStringLiteral("heavy"));
        _devices->claimIncomingAirSession();
    }
    // View & Grab keeps control of the camera, so no start or stop happens here.
    if (_viewAndGrabActive)
        return; // the background mode owns the camera; its frames still come here
    // With no retry pending, a start is due at once; after a failure, only once kRetryMs has
    // passed.
    const bool retryDue = !_retryNotBefore || *_retryNotBefore <= _now();
    const bool wanted = shouldRunCamera();
    if (wanted && !_cameraRunning() && !_starting && retryDue) {
        _start();
    } else if (!wanted && (_cameraRunning() || _starting)) {
        _retryTimer.reset();
        _stop();
    }
}

void AirGestureFlow::retryNow()
{
    _retryNotBefore.reset();
    _retryTimer.reset();
    sync();
}

void AirGestureFlow::_start()
{
    if (_starting || _cameraRunning())
        return;
    _starting = true;
    _airErrorText.clear();
    emit changed();
    // A hidden window makes the start end at once, without touching the camera.
    if (!_appVisible) {
        _starting = false;
        emit changed();
        return;
    }
    auto finish = [this] {
        _starting = false;
        emit changed();
    };
    _camera->start()
        .then(this,
            [this, finish](bool started) {
                // Conditions may change while the camera starts, so the result is checked against
                // the current run condition. A start that is no longer wanted is stopped. A failed
                // start that is still wanted records the error and schedules a retry.
                const bool wanted = shouldRunCamera();
                if (started && !wanted) {
                    (void)_camera->stop();
                } else if (!started && wanted) {
                    _airErrorText = _camera->lastDesktopError().value_or(kStartFailedText);
                    _scheduleRetry();
                } else if (started) {
                    _airErrorText.clear();
                    _retryNotBefore.reset();
                    _retryTimer.reset();
                }
                finish();
            })
        .onFailed(this, [this, finish] {
            log("Air gesture camera start failed");
            _airErrorText = _camera->lastDesktopError().value_or(kStartFailedText);
            _scheduleRetry();
            finish();
        });
}

void AirGestureFlow::_stop()
{
    auto clear = [this] {
        // Hand state and error are reset only after the camera has stopped, so a late frame cannot
        // leave a stale posture.
        if (_handDetected || _handPosture != HandPosture::none || !_airErrorText.isEmpty()) {
            _handDetected = false;
            _handPosture = HandPosture::none;
            _airErrorText.clear();
        }
        emit changed();
    };
    if (_cameraRunning() || _starting)
        _camera->stop().then(this, clear);
    else
        clear();
}

void AirGestureFlow::_scheduleRetry()
{
    // The timer calls sync, and _retryNotBefore keeps an earlier sync from starting the camera
    // before the delay ends.
    _retryNotBefore = _now().addMSecs(kRetryMs);
    _retryTimer = _timers->singleShot(kRetryMs, [this] { sync(); });
}

void AirGestureFlow::handleFrameError(const QString& error)
{
    log("Air gesture stream error: " + error);
    // While View & Grab owns the camera, a stream error is only logged.
    if (_viewAndGrabActive)
        return;
    _handDetected = false;
    _handPosture = HandPosture::none;
    _airErrorText = _camera->lastDesktopError().value_or(error);
    _scheduleRetry();
    emit changed();
}

// ----- frames -----

void AirGestureFlow::handleFrame(const AirGestureFrame& frame)
{
    // A posture without a hand is shown as none.
    const HandPosture shown = frame.handDetected() ? frame.posture() : HandPosture::none;
    if (frame.handDetected() != _handDetected || shown != _handPosture) {
        _handDetected = frame.handDetected();
        _handPosture = shown;
        emit changed();
    }
    const auto action = frame.action();
    if (_sendWithSelection()) {
        // A grab action stages the selection only once. A second fist while a grab is staged is
        // ignored.
        if (action == AirGestureAction::grab && !_devices->hasStagedGrab()) {
            emit hapticRequested(QStringLiteral("heavy"));
            _airGrabAt = _now();
            _stage(_selectedFiles);
        } else if (action == AirGestureAction::release && _devices->hasStagedGrab()) {
            // Without a recorded grab time, held is 0, which stays under the withdraw threshold.
            const qint64 held = _airGrabAt ? _airGrabAt->msecsTo(_now()) : 0;
            const QPointF palm = frame.palmCenter();
            const auto inMiddle = [](double v) { return v >= kPalmLow && v <= kPalmHigh; };
            // Withdraw needs the grab held at least 1500 ms, openness of at least 0.72, and the
            // palm within 0.15..0.85 on both axes. For example, palm (0.5, 0.4) withdraws; palm
            // (0.9, 0.4) does not.
            if (held >= kWithdrawAfterMs && frame.openness() >= kWithdrawOpenness && inMiddle(palm.x())
                && inMiddle(palm.y())) {
                emit hapticRequested(QStringLiteral("selection"));
                withdrawGrab();
            }
        }
        return;
    }
    // Outside send-with-selection and receive mode, frames only update the hand state.
    if (!_receiveMode())
        return;
    const bool liveOffer = _devices->hasLiveOffer();
    // A steady open hand with openness of at least 0.68 catches a live offer without waiting for a
    // release action.
    if (action != AirGestureAction::release) {
        if (liveOffer && frame.handDetected() && frame.posture() == HandPosture::open
            && frame.openness() >= kCatchOpenness)
            _catchOffer();
        return;
    }
    // A release with no offer yet is remembered for the late catch in sync.
    if (!liveOffer) {
        _openHandAt = _now();
        return;
    }
    _catchOffer();
}

void AirGestureFlow::_catchOffer()
{
    emit hapticRequested(QStringLiteral("heavy"));
    _openHandAt.reset();
    emit offerCaught();
    _devices->claimIncomingAirSession();
}

// ----- staging, withdrawing, claims -----

void AirGestureFlow::_stage(const QStringList& files)
{
    _airStagedFiles = files;
    qint64 total = 0;
    for (const QString& f : files)
        total += lengthOf(f);
    const QString label = grabLabel(files);
    // Each stage gets a fresh number, so a preview whose stageAirGrab answer arrives after a newer
    // stage or an end is skipped.
    const quint64 stage = ++_stageCount;
    auto staged = _devices->stageAirGrab(int(files.size()), label, total);
    emit changed();
    // A refused grab shows nothing on a peer.
    staged.then(this, [this, label, stage](bool ok) {
        // Only a grab the devices side accepted gets a portal preview.
        if (ok)
            _portalPreview(label, stage);
    });
}

bool AirGestureFlow::_isLiveStage(quint64 stage) const
{
    // A stage is live only if no later stage or end has bumped _stageCount and the devices side
    // still holds a grab.
    return stage == _stageCount && _devices->hasStagedGrab();
}

void AirGestureFlow::_portalPreview(const QString& label, quint64 stage)
{
    if (!_isLiveStage(stage))
        return;
    const auto target = _devices->airTarget();
    // Without an air target, no preview is sent.
    if (!target)
        return;
    _portal->connect(target->address, target->port).then(this, [this, label, stage](bool open) {
        // The grab may have ended while the socket opened.
        if (!open || !_isLiveStage(stage))
            return;
        // _previewShown lets sync cancel the preview once the grab ends by any path.
        _portal->sendDragMove(label, 0.5, 0.65);
        _previewShown = true;
    });
}

void AirGestureFlow::_closePreviewOfEndedGrab()
{
    // This catches grabs that ended outside withdrawGrab and handleClaim, such as expiry, and
    // closes their preview on the peer.
    if (_previewShown && !_devices->hasStagedGrab()) {
        _previewShown = false;
        _portal->sendDragCancel();
        _portal->disconnect();
    }
}

void AirGestureFlow::_clearStaged()
{
    _airGrabAt.reset();
    _airStagedFiles.clear();
}

void AirGestureFlow::withdrawGrab()
{
    // Read before _clearStaged empties the staged list.
    const bool screenshotGrab = !_screenshot.isEmpty() && _airStagedFiles.contains(_screenshot);
    _clearStaged();
    // The bump makes any preview still connecting see the grab as stale.
    ++_stageCount;
    _previewShown = false;
    _devices->cancelAirGrab();
    _portal->sendDragCancel();
    _portal->disconnect();
    if (screenshotGrab)
        _dropScreenshot();
    emit changed();
}

void AirGestureFlow::handleClaim(const QVariantMap& claimer)
{
    // A claim sends the staged files or, if none are staged, the current selection; the list is
    // copied before _clearStaged empties it.
    const QStringList files = _airStagedFiles.isEmpty() ? _selectedFiles : _airStagedFiles;
    _clearStaged();
    emit changed();
    if (files.isEmpty())
        return;
    if (!_screenshot.isEmpty() && files.contains(_screenshot)) {
        // The send owns it now; it goes when that send ends.
        removeFile(_claimedScreenshot);
        _claimedScreenshot = _screenshot;
        _screenshot.clear();
    }
    // Ends the stage so a late preview answer does nothing after the drop.
    ++_stageCount;
    _previewShown = false;
    _portal->sendDragDrop(QFileInfo(files.first()).fileName());
    _portal->disconnect();
    emit transferRequested(claimer, files);
}

void AirGestureFlow::claimedSendFinished()
{
    removeFile(_claimedScreenshot);
    _claimedScreenshot.clear();
}

// ----- View & Grab screenshots -----

void AirGestureFlow::handleExternalCapture(const QString& path)
{
    // A capture deleted before it is handled is only logged.
    if (!QFileInfo(path).isFile()) {
        log("air-grab screenshot is gone: " + path);
        return;
    }
    if (_incomingBatchActive) {
        // No dialog while a batch arrives (the window may be hidden): keep
        // the newest screenshot until the batch ends, at most 30 s.
        if (_heldCapture != path)
            removeFile(_heldCapture);
        _heldCapture = path;
        _heldCaptureTimer = _timers->singleShot(kHeldCaptureMs, [this] { _dropHeldCapture(); });
        return;
    }
    _stageScreenshot(path);
}

void AirGestureFlow::_dropHeldCapture()
{
    log("air-grab screenshot dropped: a batch was still arriving");
    removeFile(_heldCapture);
    _heldCapture.clear();
    _heldCaptureTimer.reset();
}

void AirGestureFlow::_stageScreenshot(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // An earlier staged screenshot is deleted when a new path replaces it.
    if (!_screenshot.isEmpty() && _screenshot != path) {
        removeFile(_screenshot); // replaced by the new one
        _screenshot.clear();
    }
    _screenshot = path;
    // The screenshot alone becomes the selection, and the screen is asked to show that.
    _selectedFiles = { path };
    _airGrabAt = _now();
    emit selectionReplaceRequested(_selectedFiles);
    // Discovery must be running for the grab to count as send-with-selection.
    if (!_devices->isDiscovering())
        _devices->startActiveDiscovery();
    emit snackBarRequested(
        QStringLiteral("Grabbed %1 — open your hand on your paired device to drop.").arg(shownName(name)), 3000);
    _stage(_selectedFiles);
    // sync then starts or stops the camera for the new selection.
    sync();
}

void AirGestureFlow::_dropScreenshot()
{
    // An empty _screenshot emits nothing, so screenshotGrabEnded fires only for a real screenshot
    // grab.
    if (_screenshot.isEmpty())
        return;
    removeFile(_screenshot);
    _screenshot.clear();
    emit screenshotGrabEnded();
}

} // namespace flurbeam
