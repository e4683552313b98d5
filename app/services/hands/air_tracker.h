#pragma once

#include "models/hand_landmark.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {

// The webcam hand tracker as its owner sees it: started and stopped on the
// event loop, handing over the landmarks of every frame. The camera and image
// code behind it live in the module data/air_tracker.so, loaded on the first
// start (loadAirTrackerEntry), so a program that never runs the camera never maps
// the video and vision libraries.
class AirTracker {
public:
    using ErrorCallback = std::function<void(const QString& error)>;
    using FrameCallback = std::function<void(bool detected, const QList<HandLandmark>& landmarks, qint64 timestampMs)>;

    virtual ~AirTracker() = default;
    virtual QFuture<bool> start(ErrorCallback onError, FrameCallback onFrame) = 0;
    virtual QFuture<void> stop() = 0;
    virtual QFuture<void> dispose() = 0;
    virtual bool running() const = 0;
    virtual std::optional<QString> lastError() const = 0;
};

// The tracker's error when no camera could be opened.
inline const QString kNoWebcamText
    = QStringLiteral("No working webcam found (check Windows Camera privacy or close other camera apps)");

// Whether devFolder ("/dev") holds a video capture node (video0, video1, ...).
// Cheap enough for every retry; a camera plugged in later shows up here.
bool hasVideoDevice(const QString& devFolder);

// The module's entry point: a new tracker on the machine's webcams.
using AirTrackerEntry = AirTracker* (*)();
inline constexpr char kAirTrackerEntry[] = "flurbeam_make_air_tracker";

// The entry of the module at path ("data/air_tracker.so" beside the
// executable when empty), or null with *error set. Loading maps the module and
// the libraries it needs: call it off the event loop, and call the entry on
// the loop that is to own the tracker. The module stays loaded once it was.
AirTrackerEntry loadAirTrackerEntry(QString* error, const QString& path = {});

} // namespace flurbeam
