#pragma once

#include "services/hands/detector/hand_rect.h"
#include "services/hands/detector/palm_decoding.h"
#include "services/hands/detector/tflite_interpreter.h"

#include <QByteArray>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;

namespace flurbeam {

// The 21 landmark types of the hand model, in its order.
enum class HandLandmarkType {
    wrist,
    thumbCmc,
    thumbMcp,
    thumbIp,
    thumbTip,
    indexFingerMcp,
    indexFingerPip,
    indexFingerDip,
    indexFingerTip,
    middleFingerMcp,
    middleFingerPip,
    middleFingerDip,
    middleFingerTip,
    ringFingerMcp,
    ringFingerPip,
    ringFingerDip,
    ringFingerTip,
    pinkyMcp,
    pinkyPip,
    pinkyDip,
    pinkyTip,
};
inline constexpr int kHandLandmarkCount = 21;

struct DetectedLandmark {
    HandLandmarkType type = HandLandmarkType::wrist;
    double x = 0; // image pixels
    double y = 0;
};

struct DetectedHand {
    double score = 0; // hand presence, 0..1
    int imageWidth = 0; // the image the pixel coordinates refer to
    int imageHeight = 0;
    std::vector<DetectedLandmark> landmarks;
};

// Finds hands in BGR images with two models: the palm detector finds a palm
// when no hand is tracked, the landmark model places 21 points in a rotated
// crop around it, and the landmarks give the next frame's crop. Built once;
// detectNow() is serialised internally and is meant to run on worker().
// Its users may hold it by a shared pointer past their own end.
class HandLandmarkDetector {
public:
    static constexpr int kPalmInputSize = 192;
    static constexpr int kLandmarkInputSize = 224;
    static constexpr int kPalmAnchors = 2016;
    static constexpr float kMinPalmScore = 0.5f;
    static constexpr float kPalmIou = 0.3f;
    static constexpr float kMinPresence = 0.5f;

    // threads: inference threads per model; 0 picks a default for this machine.
    static std::shared_ptr<HandLandmarkDetector> create(
        const QByteArray& landmarkModel, const QByteArray& palmModel, int threads, QString* error, int maxHands = 1);
    virtual ~HandLandmarkDetector();

    static int defaultThreads();
    // The inference worker: one thread, shared by every detector of the process.
    static QThreadPool* worker();

    // Forget the tracked hands; takes effect at the next detection. Any thread.
    virtual void resetTracking();

    // Throws std::runtime_error when a model fails to run.
    virtual std::vector<DetectedHand> detectNow(const cv::Mat& bgr);

    // The two stages on their own (the benchmark times them).
    std::vector<PalmDetection> detectPalms(const cv::Mat& bgr, Letterbox* letterbox);
    // Landmarks in image pixels and the presence score for one crop rectangle.
    bool detectLandmarks(
        const cv::Mat& bgr, const HandRect& rect, std::vector<cv::Point2d>* landmarks, double* presence);

protected:
    // For stand-ins that override detectNow().
    HandLandmarkDetector() = default;

private:
    std::unique_ptr<TfliteInterpreter> _palm;
    std::unique_ptr<TfliteInterpreter> _landmark;
    int _palmBoxes = 0, _palmScores = 1;
    int _landmarkPoints = 0, _landmarkPresence = 1;
    std::vector<PalmAnchor> _anchors;
    int _maxHands = 1;

    std::mutex _mutex;
    std::vector<HandRect> _tracked;
    std::atomic<bool> _resetRequested { false };
};

} // namespace flurbeam
