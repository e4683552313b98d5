/*
 * Holds the classification of one camera frame as an immutable value. It records whether a hand
 * was seen, with its posture, openness and palm position, plus an action only when the constructor
 * is given one; otherwise the action defaults to none.
 */
#pragma once

#include "models/air_gesture_action.h"
#include "models/hand_posture.h"

#include <QPointF>

#include <optional>

namespace flurbeam {

// One classified camera frame.
class AirGestureFrame {
public:
    AirGestureFrame(bool handDetected, HandPosture posture, double openness, QPointF palmCenter,
        std::optional<AirGestureAction> action = std::nullopt)
        : _handDetected(handDetected)
        , _posture(posture)
        , _openness(openness)
        , _palmCenter(palmCenter)
        , _action(action)
    {
    }

    bool handDetected() const { return _handDetected; }
    HandPosture posture() const { return _posture; }
    double openness() const { return _openness; }
    QPointF palmCenter() const { return _palmCenter; }
    std::optional<AirGestureAction> action() const { return _action; }

private:
    bool _handDetected;
    HandPosture _posture;
    double _openness;
    QPointF _palmCenter;
    std::optional<AirGestureAction> _action;
};

} // namespace flurbeam
