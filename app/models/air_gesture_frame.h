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
        : m_handDetected(handDetected)
        , m_posture(posture)
        , m_openness(openness)
        , m_palmCenter(palmCenter)
        , m_action(action)
    {
    }

    bool handDetected() const { return m_handDetected; }
    HandPosture posture() const { return m_posture; }
    double openness() const { return m_openness; }
    QPointF palmCenter() const { return m_palmCenter; }
    std::optional<AirGestureAction> action() const { return m_action; }

private:
    bool m_handDetected;
    HandPosture m_posture;
    double m_openness;
    QPointF m_palmCenter;
    std::optional<AirGestureAction> m_action;
};

} // namespace flurbeam
