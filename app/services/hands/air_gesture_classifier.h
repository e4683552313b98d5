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

    int stableFrames() const { return m_stableFrames; }
    qint64 cooldownMs() const { return m_cooldownMs; }
    HandPosture stablePosture() const { return m_stablePosture; }

private:
    AirGestureFrame classifyNoHand(qint64 timestampMs);

    int m_stableFrames;
    qint64 m_cooldownMs;
    HandPosture m_stablePosture = HandPosture::none;
    std::optional<HandPosture> m_candidatePosture;
    int m_candidateCount = 0;
    std::optional<qint64> m_lastActionMs;
    std::optional<qint64> m_noHandSinceMs;
};

} // namespace flurbeam
