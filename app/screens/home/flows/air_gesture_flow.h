#pragma once

#include "flow_ports.h"
#include "services/support/timer_source.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace flurbeam {

// The home screen's air gestures: runs the in-app camera while it should
// (send mode with a selection or receive mode, window shown, no transfer
// screen, no QR sheet, View & Grab off), stages the selection as an air grab
// on a closed fist, withdraws it on an open palm in the middle of the view,
// catches a peer's offer with an open hand, and sends the staged files when a
// peer claims them. QML binds the inputs, calls sync() whenever the device
// state changes, and draws the aura, pill and banner from the outputs.
class AirGestureFlow : public QObject {
    Q_OBJECT
    // Inputs.
    Q_PROPERTY(QStringList selectedFiles READ selectedFiles WRITE setSelectedFiles NOTIFY changed)
    Q_PROPERTY(bool appVisible READ appVisible WRITE setAppVisible NOTIFY changed)
    Q_PROPERTY(bool transferScreenVisible READ transferScreenVisible WRITE setTransferScreenVisible NOTIFY changed)
    Q_PROPERTY(bool qrSheetOpen READ qrSheetOpen WRITE setQrSheetOpen NOTIFY changed)
    Q_PROPERTY(bool viewAndGrabActive READ viewAndGrabActive WRITE setViewAndGrabActive NOTIFY changed)
    // A batch is arriving: a View & Grab screenshot waits for its end.
    Q_PROPERTY(bool incomingBatchActive READ incomingBatchActive WRITE setIncomingBatchActive NOTIFY changed)
    // Outputs.
    Q_PROPERTY(QStringList airStagedFiles READ airStagedFiles NOTIFY changed)
    Q_PROPERTY(bool grabStaged READ grabStaged NOTIFY changed)
    Q_PROPERTY(bool handDetected READ handDetected NOTIFY changed)
    Q_PROPERTY(QString handPosture READ handPostureText NOTIFY changed) // none, open, fist, transition
    Q_PROPERTY(bool isStartingAirTracking READ isStartingAirTracking NOTIFY changed)
    Q_PROPERTY(QString airErrorText READ airErrorText NOTIFY changed)
    Q_PROPERTY(bool cameraShouldRun READ shouldRunCamera NOTIFY changed)
    Q_PROPERTY(bool auraActive READ auraActive NOTIFY changed)
    Q_PROPERTY(bool auraVisible READ auraVisible NOTIFY changed)
    Q_PROPERTY(bool pillVisible READ grabStaged NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    // The file the pill names, isolated for the layout's direction ("" for
    // the bare "Air Grab ready" text).
    Q_PROPERTY(QString pillFileName READ pillFileName NOTIFY changed)
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY changed)
    // starting, error, standby, handOpen, handFist, handOther, handCatch, viewOnly, sendReady, receiveReady
    Q_PROPERTY(QString bannerKey READ bannerKey NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
public:
    static constexpr qint64 kWithdrawAfterMs = 1500;
    static constexpr double kWithdrawOpenness = 0.72;
    static constexpr double kPalmLow = 0.15;
    static constexpr double kPalmHigh = 0.85;
    static constexpr double kCatchOpenness = 0.68;
    static constexpr qint64 kLateCatchMs = 2500;
    static constexpr int kRetryMs = 5000;
    static constexpr int kHeldCaptureMs = 30'000;
    static inline const QString kStartFailedText = QStringLiteral("Webcam could not be started.");

    // Not owned; all must outlive the flow. timers: none = the system's.
    AirGestureFlow(AirCamera* camera, AirGrabDevices* devices, PortalSink* portal, TimerSource* timers = nullptr,
        QObject* parent = nullptr);
    ~AirGestureFlow() override;

    QStringList selectedFiles() const { return _selectedFiles; }
    void setSelectedFiles(const QStringList& files);
    bool appVisible() const { return _appVisible; }
    void setAppVisible(bool visible);
    bool transferScreenVisible() const { return _transferScreenVisible; }
    void setTransferScreenVisible(bool visible);
    bool qrSheetOpen() const { return _qrSheetOpen; }
    void setQrSheetOpen(bool open);
    bool viewAndGrabActive() const { return _viewAndGrabActive; }
    void setViewAndGrabActive(bool active);
    bool incomingBatchActive() const { return _incomingBatchActive; }
    void setIncomingBatchActive(bool active);

    QStringList airStagedFiles() const { return _airStagedFiles; }
    bool grabStaged() const { return _devices->hasStagedGrab(); }
    bool handDetected() const { return _handDetected; }
    QString handPostureText() const;
    bool isStartingAirTracking() const { return _starting; }
    QString airErrorText() const { return _airErrorText; }
    bool shouldRunCamera() const;
    bool auraActive() const;
    bool auraVisible() const { return _handDetected || auraActive(); }
    QString pillText() const;
    QString pillFileName() const;
    bool bannerVisible() const;
    QString bannerKey() const;
    QString bannerText() const;
    // The capture-suppression test of View & Grab.
    bool shouldSuppressCapture() const;
    std::optional<QDateTime> airGrabAt() const { return _airGrabAt; }

    // Start or stop the camera as the run condition says, and the late catch.
    Q_INVOKABLE void sync();
    // The error banner's retry: at once, without the 5 s wait.
    Q_INVOKABLE void retryNow();
    // The pill's close button.
    Q_INVOKABLE void withdrawGrab();
    // The send of a claimed screenshot has ended: its file goes.
    Q_INVOKABLE void claimedSendFinished();

    void handleFrame(const AirGestureFrame& frame);
    void handleFrameError(const QString& error);
    // A View & Grab screenshot.
    Q_INVOKABLE void handleExternalCapture(const QString& path);
    // A peer claimed this device's staged grab (DeviceProvider matched the token).
    Q_INVOKABLE void handleClaim(const QVariantMap& claimer);

    static QString grabLabel(const QStringList& files);

signals:
    void changed();
    // Send these files to that device (the claim of a peer).
    void transferRequested(const QVariantMap& device, const QStringList& files);
    // A screenshot grab becomes the selection.
    void selectionReplaceRequested(const QStringList& files);
    // A screenshot grab ended without a send (withdrawn, cleared, replaced,
    // dropped): the selection from before it may come back.
    void screenshotGrabEnded();
    void snackBarRequested(const QString& text, int durationMs);
    void hapticRequested(const QString& kind); // "heavy" or "selection"
    // An offer was caught: the ghost card shows full penetration for a moment.
    void offerCaught();

private:
    bool _sendWithSelection() const;
    bool _receiveMode() const { return _devices->isAdvertising(); }
    bool _cameraRunning() const { return _camera->isRunning(); }
    void _start();
    void _stop();
    void _scheduleRetry();
    void _catchOffer();
    void _stage(const QStringList& files);
    void _portalPreview(const QString& label, quint64 stage);
    bool _isLiveStage(quint64 stage) const;
    void _closePreviewOfEndedGrab();
    void _clearStaged();
    void _stageScreenshot(const QString& path);
    void _dropScreenshot(); // deletes the grab's screenshot and tells the screen
    void _dropHeldCapture();
    QDateTime _now() const { return _timers->now(); }

    AirCamera* _camera;
    AirGrabDevices* _devices;
    PortalSink* _portal;
    TimerSource* _timers;

    QStringList _selectedFiles;
    bool _appVisible = true;
    bool _transferScreenVisible = false;
    bool _qrSheetOpen = false;
    bool _viewAndGrabActive = false;
    bool _incomingBatchActive = false;

    QStringList _airStagedFiles;
    quint64 _stageCount = 0; // counts stages and ends, so a late answer knows it is stale
    bool _previewShown = false; // a DRAG_MOVE went out for the staged grab
    std::optional<QDateTime> _airGrabAt;
    std::optional<QDateTime> _openHandAt;
    bool _handDetected = false;
    HandPosture _handPosture = HandPosture::none;
    bool _starting = false;
    QString _airErrorText;
    std::optional<QDateTime> _retryNotBefore;
    std::unique_ptr<ScheduledTimer> _retryTimer;

    QString _screenshot; // the screenshot staged now, if any
    QString _claimedScreenshot; // a screenshot on its way to a peer
    QString _heldCapture; // a capture waiting for the incoming batch to end
    std::unique_ptr<ScheduledTimer> _heldCaptureTimer;
};

} // namespace flurbeam
