#pragma once

// Recording fakes of the home flows' ports.
#include "flow_ports.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <memory>

class RecordingPortal : public flurbeam::PortalSink {
public:
    QFuture<bool> connect(const QString& address, int port) override
    {
        frames << QStringLiteral("CONNECT %1:%2").arg(address).arg(port);
        // With holdConnect set the future stays unfinished, so a test can end the grab while the
        // socket is still opening; each held connect replaces the previous promise.
        if (holdConnect) {
            held = std::make_unique<QPromise<bool>>();
            held->start();
            return held->future();
        }
        return QtFuture::makeReadyFuture(connectAnswer);
    }
    // Answers the connect held back by holdConnect.
    void openHeld()
    {
        // Needs a connect held before, or held is null; the answer is connectAnswer as it is now,
        // not as it was at connect time.
        held->addResult(connectAnswer);
        held->finish();
    }
    void sendDragMove(const QString& fileName, double y, double penetration) override
    {
        frames << QStringLiteral("DRAG_MOVE %1 y=%2 p=%3").arg(fileName).arg(y).arg(penetration);
    }
    void sendDragCancel() override { frames << QStringLiteral("DRAG_CANCEL"); }
    void sendDragDrop(const QString& fileName) override { frames << QStringLiteral("DRAG_DROP %1").arg(fileName); }
    void disconnect() override { frames << QStringLiteral("DISCONNECT"); }

    // Hands back the frames since the last take and empties the list, so each check sees only what
    // the latest steps sent.
    QStringList take()
    {
        QStringList out = frames;
        frames.clear();
        return out;
    }

    QStringList frames;
    bool connectAnswer = true;
    bool holdConnect = false; // connects wait for openHeld()
    std::unique_ptr<QPromise<bool>> held;
};

class FakeCamera : public flurbeam::AirCamera {
public:
    QFuture<bool> start() override
    {
        ++starts;
        // A failed start leaves running false, so the flow sees the camera as stopped.
        running = startSucceeds;
        return QtFuture::makeReadyFuture(startSucceeds);
    }
    QFuture<void> stop() override
    {
        ++stops;
        running = false;
        return QtFuture::makeReadyFuture();
    }
    bool isRunning() const override { return running; }
    std::optional<QString> lastDesktopError() const override { return error; }

    bool running = false;
    bool startSucceeds = true;
    std::optional<QString> error;
    int starts = 0;
    int stops = 0;
};

class FakeDevices : public flurbeam::AirGrabDevices {
public:
    bool isDiscovering() const override { return discovering; }
    bool isAdvertising() const override { return advertising; }
    bool hasStagedGrab() const override { return staged; }
    bool hasLiveOffer() const override { return liveOffer; }
    std::optional<flurbeam::PortalTarget> airTarget() const override { return target; }
    QFuture<bool> stageAirGrab(int fileCount, const QString& label, qint64 totalBytes) override
    {
        // With refuseStage the stage answers false and nothing is staged; the call is logged
        // either way as "stage count label bytes".
        staged = !refuseStage; // the token comes back at once here
        calls << QStringLiteral("stage %1 %2 %3").arg(fileCount).arg(label).arg(totalBytes);
        return QtFuture::makeReadyFuture(staged);
    }
    void cancelAirGrab() override
    {
        staged = false;
        calls << QStringLiteral("cancel");
    }
    void claimIncomingAirSession() override
    {
        // A claim uses up the offer, so a second catch in one test needs liveOffer set again.
        liveOffer = false;
        calls << QStringLiteral("claim");
    }
    void startActiveDiscovery() override
    {
        discovering = true;
        calls << QStringLiteral("discover");
    }

    bool discovering = false;
    bool advertising = false;
    bool staged = false;
    bool refuseStage = false; // as with no paired device
    bool liveOffer = false;
    std::optional<flurbeam::PortalTarget> target;
    QStringList calls;
};
