/*
 * Turns each frame's 21 hand landmarks into a posture (open, fist or transition). Once a posture
 * holds for stableFrames frames in a row and differs from the stable one, it becomes stable. An
 * open-to-fist change yields grab and a fist-to-open change yields release, at most one action per
 * cooldownMs. The stable posture, the candidate run and the times of the last action and of the
 * first handless frame carry across calls, so frames must arrive in time order; reset clears them
 * all.
 */
#include "services/hands/air_gesture_classifier.h"

#include <algorithm>
#include <cmath>

namespace flurbeam {

namespace {

constexpr qint64 kNoHandResetMs = 500;

double distance(const HandLandmark& a, const HandLandmark& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

AirGestureClassifier::AirGestureClassifier(int stableFrames, qint64 cooldownMs)
    : _stableFrames(stableFrames)
    , _cooldownMs(cooldownMs)
{
}

void AirGestureClassifier::reset()
{
    _stablePosture = HandPosture::none;
    _candidatePosture.reset();
    _candidateCount = 0;
    _lastActionMs.reset();
    _noHandSinceMs.reset();
}

AirGestureFrame AirGestureClassifier::classifyNoHand(qint64 timestampMs)
{
    _candidatePosture.reset();
    _candidateCount = 0;
    if (!_noHandSinceMs)
        _noHandSinceMs = timestampMs;
    // Short dropouts keep the stable posture: with the first handless frame at 1000 ms, it is kept
    // at 1500 and cleared at 1501.
    if (timestampMs - *_noHandSinceMs > kNoHandResetMs)
        _stablePosture = HandPosture::none;
    return AirGestureFrame(false, _stablePosture, 0, QPointF(0.5, 0.5));
}

AirGestureFrame AirGestureClassifier::classify(bool detected, const QList<HandLandmark>& landmarks, qint64 timestampMs)
{
    if (!detected || landmarks.size() < 21)
        return classifyNoHand(timestampMs);

    _noHandSinceMs.reset();
    const HandLandmark& wrist = landmarks[0];
    const HandLandmark& middleBase = landmarks[9];
    // The palm centre is the midpoint of the wrist (0) and landmark 9, clamped to 0..1.
    const QPointF palmCenter(
        std::clamp((wrist.x + middleBase.x) / 2, 0.0, 1.0), std::clamp((wrist.y + middleBase.y) / 2, 0.0, 1.0));

    const double palmSize = distance(middleBase, wrist);
    // A near-zero palm size would blow up the ratios below, so such a frame is reported without
    // touching any state.
    if (palmSize < 0.001) {
        const HandPosture shown = _stablePosture == HandPosture::none ? HandPosture::transition : _stablePosture;
        return AirGestureFrame(true, shown, 0, palmCenter);
    }

    static constexpr int kFingers[4][2] = { { 8, 6 }, { 12, 10 }, { 16, 14 }, { 20, 18 } };
    int extended = 0;
    int curled = 0;
    double opennessSum = 0;
    for (const auto& finger : kFingers) {
        const double dT = distance(landmarks[finger[0]], wrist);
        const double dJ = distance(landmarks[finger[1]], wrist);
        const double r = dT / palmSize;
        // Example: palmSize 0.1, tip 0.16 and joint 0.13 give r 1.6; 0.16 > 0.1456 and r > 1.45,
        // so the finger counts as extended. A finger between both sets of thresholds counts as
        // neither.
        if (dT > 1.12 * dJ && r > 1.45)
            ++extended;
        else if (dT < 1.05 * dJ || r < 1.15)
            ++curled;
        // Each finger adds 0 at r ≤ 0.95 up to 1 at r ≥ 1.9.
        opennessSum += std::clamp((r - 0.95) / 0.95, 0.0, 1.0);
    }
    const double openness = std::clamp(opennessSum / 4, 0.0, 1.0);

    HandPosture raw = HandPosture::transition;
    if (extended >= 1 && curled <= 2)
        raw = HandPosture::open;
    else if (extended == 0 && curled >= 3)
        raw = HandPosture::fist;

    std::optional<AirGestureAction> action;
    if (raw == HandPosture::transition) {
        _candidatePosture.reset();
        _candidateCount = 0;
    } else {
        if (_candidatePosture == raw) {
            ++_candidateCount;
        } else {
            _candidatePosture = raw;
            _candidateCount = 1;
        }
        // A transition frame breaks the run. Inside the cooldown the stable posture still changes
        // but no action fires, and a change from none (e.g. none to fist) never fires one.
        if (_candidateCount >= _stableFrames && raw != _stablePosture) {
            const HandPosture previous = _stablePosture;
            _stablePosture = raw;
            const bool outsideCooldown = !_lastActionMs || timestampMs - *_lastActionMs >= _cooldownMs;
            if (outsideCooldown) {
                if (previous == HandPosture::open && raw == HandPosture::fist)
                    action = AirGestureAction::grab;
                else if (previous == HandPosture::fist && raw == HandPosture::open)
                    action = AirGestureAction::release;
                if (action)
                    _lastActionMs = timestampMs;
            }
        }
    }

    // Until a posture becomes stable, the raw posture of the frame is shown.
    const HandPosture shown = _stablePosture == HandPosture::none ? raw : _stablePosture;
    return AirGestureFrame(true, shown, openness, palmCenter, action);
}

} // namespace flurbeam
