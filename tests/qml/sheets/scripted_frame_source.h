/*
 * Start and stop set the running flag and emit activeChanged. Push emits frameReady with the given
 * picture, and fail stores the text, clears running and emits errorTextChanged, then
 * activeChanged.
 */
#pragma once

// A frame source whose pictures the test hands in one by one.
#include "services/qr/qr_frame_source.h"

namespace flurbeam::test {

class ScriptedFrameSource : public QrFrameSource {
    Q_OBJECT
public:
    bool running = false;
    bool torch = false;
    int torchToggles = 0;
    QString error;

    void start() override
    {
        running = true;
        emit activeChanged();
    }
    void stop() override
    {
        running = false;
        emit activeChanged();
    }
    bool isActive() const override { return running; }
    QString errorText() const override { return error; }
    bool hasTorch() const override { return torch; }
    void toggleTorch() override
    {
        // A toggle is counted only while running with a torch, so a click after stop or fail
        // leaves torchToggles unchanged.
        if (running && torch)
            ++torchToggles;
    }
    void push(const QImage& frame) { emit frameReady(frame); }
    void fail(const QString& text)
    {
        error = text;
        running = false;
        emit errorTextChanged();
        emit activeChanged();
    }
};

} // namespace flurbeam::test
