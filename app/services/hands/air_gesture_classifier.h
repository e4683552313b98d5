#pragma once

#include "models/air_gesture_frame.h"
#include "models/hand_landmark.h"

#include <QList>

#include <optional>

namespace flurbeam {

// Turns the landmarks of one camera frame into an AirGestureFrame: the posture,
// debounced over consecutive frames, and a grab (open -> fist) or release
// (fist -> open) action spaced by a cool-down. Pure computation.
class AirGestureClassifier {
public:
    explicit AirGestureClassifier(int stableFrames = 2, qint64 cooldownMs = 900);

    AirGestureFrame classify(bool detected, const QList<HandLandmark>& landmarks, qint64 timestampMs);
    void reset();

    int stableFrames() const { return _stableFrames; }
    qint64 cooldownMs() const { return _cooldownMs; }
    HandPosture stablePosture() const { return _stablePosture; }

private:
    AirGestureFrame classifyNoHand(qint64 timestampMs);

    int _stableFrames;
    qint64 _cooldownMs;
    HandPosture _stablePosture = HandPosture::none;
    std::optional<HandPosture> _candidatePosture;
    int _candidateCount = 0;
    std::optional<qint64> _lastActionMs;
    std::optional<qint64> _noHandSinceMs;
};

} // namespace flurbeam
