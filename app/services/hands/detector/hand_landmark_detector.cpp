/*
 * Runs a two-model hand pipeline: a palm detector on a letterboxed square finds new hands, and a
 * landmark model on a crop of each hand rectangle gives the points. create builds both
 * interpreters and looks up their tensor indices once. detectNow, under a mutex, starts from the
 * rectangles tracked in the last frame and adds palms only while fewer than _maxHands are tracked.
 * It then keeps each rectangle whose landmark presence reaches kMinPresence. The next frame's
 * rectangles are rebuilt from the landmarks, so a hand stays tracked without the palm model until
 * it is lost or resetTracking is called.
 */
#include "services/hands/detector/hand_landmark_detector.h"

#include "services/hands/detector/tflite_interpreter.h"

#include <QThreadPool>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace flurbeam {

namespace {

// The output of that name and size, else the first of that size.
int findOutput(const TfliteInterpreter& m, const QString& name, size_t elements)
{
    // A name match also needs the right size. The fallback takes the first output of that size,
    // and -1 means none, which create rejects.
    for (int i = 0; i < m.outputCount(); ++i) {
        if (m.outputName(i) == name && m.outputShape(i).elements() == elements)
            return i;
    }
    for (int i = 0; i < m.outputCount(); ++i) {
        if (m.outputShape(i).elements() == elements)
            return i;
    }
    return -1;
}

bool hasImageInput(const TfliteInterpreter& m, int size)
{
    // Requires exactly one input, shaped batch 1, size by size, three channels.
    return m.inputCount() == 1 && m.inputShape(0).dims == std::vector<int> { 1, size, size, 3 };
}

// Writes an 8-bit BGR image as RGB floats in [0, 1] straight into a model input.
void fillInput(const cv::Mat& bgr, float* input, int size)
{
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    // target wraps the model's own input buffer, so convertTo writes into it directly, scaling
    // 0..255 to 0..1. bgr must already be size x size so that nothing is reallocated.
    cv::Mat target(size, size, CV_32FC3, input);
    rgb.convertTo(target, CV_32FC3, 1.0 / 255.0);
}

} // namespace

std::shared_ptr<HandLandmarkDetector> HandLandmarkDetector::create(
    const QByteArray& landmarkModel, const QByteArray& palmModel, int threads, QString* error, int maxHands)
{
    std::shared_ptr<HandLandmarkDetector> d(new HandLandmarkDetector);
    // A thread count of zero or less uses defaultThreads.
    const int n = threads > 0 ? threads : defaultThreads();
    QString why;
    d->_palm = TfliteInterpreter::create(palmModel, n, &why);
    if (!d->_palm) {
        if (error)
            *error = QStringLiteral("palm detection model: ") + why;
        return nullptr;
    }
    d->_landmark = TfliteInterpreter::create(landmarkModel, n, &why);
    if (!d->_landmark) {
        if (error)
            *error = QStringLiteral("hand landmark model: ") + why;
        return nullptr;
    }
    // Tensor indices are looked up once here and reused on every call.
    d->_palmBoxes = findOutput(*d->_palm, QStringLiteral("Identity"), size_t(kPalmAnchors) * kPalmValuesPerAnchor);
    d->_palmScores = findOutput(*d->_palm, QStringLiteral("Identity_1"), size_t(kPalmAnchors));
    if (!hasImageInput(*d->_palm, kPalmInputSize) || d->_palmBoxes < 0 || d->_palmScores < 0) {
        if (error)
            *error = QStringLiteral("palm detection model: unexpected input or output tensors");
        return nullptr;
    }
    d->_landmarkPoints = findOutput(*d->_landmark, QStringLiteral("Identity"), size_t(kHandLandmarkCount) * 3);
    d->_landmarkPresence = findOutput(*d->_landmark, QStringLiteral("Identity_1"), 1);
    if (!hasImageInput(*d->_landmark, kLandmarkInputSize) || d->_landmarkPoints < 0 || d->_landmarkPresence < 0) {
        if (error)
            *error = QStringLiteral("hand landmark model: unexpected input or output tensors");
        return nullptr;
    }
    d->_anchors = generatePalmAnchors();
    // A maxHands below 1 is raised to 1.
    d->_maxHands = std::max(1, maxHands);
    return d;
}

HandLandmarkDetector::~HandLandmarkDetector() = default;

int HandLandmarkDetector::defaultThreads()
{
    const unsigned hw = std::thread::hardware_concurrency();
    // Half the hardware threads, clamped to 1..4: 16 give 4, 6 give 3, 2 give 1, and an unknown
    // count (0) also gives 1.
    return int(std::clamp(hw / 2, 1u, 4u));
}

QThreadPool* HandLandmarkDetector::worker()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        // -1 keeps the single thread alive between jobs instead of letting it expire.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

void HandLandmarkDetector::resetTracking()
{
    // Only sets the atomic flag, so any thread may call it; the next detectNow clears the tracked
    // rectangles under its lock.
    _resetRequested = true;
}

std::vector<PalmDetection> HandLandmarkDetector::detectPalms(const cv::Mat& bgr, Letterbox* letterboxOut)
{
    const Letterbox lb = letterboxFor(bgr.cols, bgr.rows, kPalmInputSize);
    if (letterboxOut)
        *letterboxOut = lb;
    cv::Mat scaled;
    // INTER_AREA when shrinking, linear interpolation when enlarging.
    cv::resize(bgr, scaled, cv::Size(lb.scaledWidth, lb.scaledHeight), 0, 0,
        lb.scaleX < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // Black padding fills the square around the scaled frame; the letterbox offsets let palm boxes
    // be mapped back to the frame.
    cv::Mat square(kPalmInputSize, kPalmInputSize, CV_8UC3, cv::Scalar::all(0));
    scaled.copyTo(square(cv::Rect(lb.offsetX, lb.offsetY, lb.scaledWidth, lb.scaledHeight)));
    fillInput(square, _palm->inputData(0), kPalmInputSize);
    QString error;
    if (!_palm->invoke(&error))
        throw std::runtime_error("palm detection failed: " + error.toStdString());
    auto detections = decodePalmDetections(
        _palm->outputData(_palmBoxes), _palm->outputData(_palmScores), _anchors, kMinPalmScore, kPalmInputSize);
    return nonMaxSuppression(std::move(detections), kPalmIou);
}

bool HandLandmarkDetector::detectLandmarks(
    const cv::Mat& bgr, const HandRect& rect, std::vector<cv::Point2d>* landmarks, double* presence)
{
    // The negated comparisons also reject NaN sizes.
    if (!(rect.width > 1) || !(rect.height > 1))
        return false;
    cv::Mat crop;
    // WARP_INVERSE_MAP means the matrix maps crop pixels to image pixels; crop pixels outside the
    // image come out black.
    cv::warpAffine(bgr, crop, cv::Mat(cropToImageTransform(rect, kLandmarkInputSize)),
        cv::Size(kLandmarkInputSize, kLandmarkInputSize), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
        cv::Scalar::all(0));
    fillInput(crop, _landmark->inputData(0), kLandmarkInputSize);
    QString error;
    if (!_landmark->invoke(&error))
        throw std::runtime_error("hand landmarks failed: " + error.toStdString());
    const float* points = _landmark->outputData(_landmarkPoints);
    *presence = _landmark->outputData(_landmarkPresence)[0];
    landmarks->clear();
    for (int i = 0; i < kHandLandmarkCount; ++i)
        landmarks->push_back(projectFromCrop(rect, points[3 * i], points[3 * i + 1], kLandmarkInputSize));
    return true;
}

std::vector<DetectedHand> HandLandmarkDetector::detectNow(const cv::Mat& bgr)
{
    std::lock_guard lock(_mutex);
    // A pending reset is consumed here, inside the lock.
    if (_resetRequested.exchange(false))
        _tracked.clear();
    // An empty frame or one that is not 8-bit three-channel drops all tracking and returns no
    // hands.
    if (bgr.empty() || bgr.type() != CV_8UC3) {
        _tracked.clear();
        return {};
    }

    std::vector<HandRect> rects = _tracked;
    // Palm detection runs only when a slot is free, so a frame with all hands tracked needs just
    // the landmark model.
    if (int(rects.size()) < _maxHands) {
        Letterbox lb;
        for (const PalmDetection& palm : detectPalms(bgr, &lb)) {
            if (int(rects.size()) >= _maxHands)
                break;
            const HandRect r = transformHandRect(handRectFromPalm(palm, lb), 0, -0.5, 2.6);
            // A palm inside a hand that is already tracked is that hand.
            const bool known = std::any_of(rects.begin(), rects.end(), [&](const HandRect& t) {
                // The palm counts as already tracked when its center lies within half a tracked
                // rectangle's width of that rectangle's center: a tracked hand 200 wide absorbs
                // palms centred less than 100 away.
                return std::hypot(t.xCenter - r.xCenter, t.yCenter - r.yCenter) < t.width / 2;
            });
            if (!known)
                rects.push_back(r);
        }
    }

    std::vector<DetectedHand> hands;
    std::vector<HandRect> next;
    for (const HandRect& rect : rects) {
        std::vector<cv::Point2d> points;
        double presence = 0;
        // The negated comparison also drops a NaN presence; a dropped rectangle is not tracked in
        // the next frame.
        if (!detectLandmarks(bgr, rect, &points, &presence) || !(presence >= kMinPresence))
            continue;
        DetectedHand hand;
        hand.score = presence;
        hand.imageWidth = bgr.cols;
        hand.imageHeight = bgr.rows;
        for (int i = 0; i < kHandLandmarkCount; ++i)
            hand.landmarks.push_back({ HandLandmarkType(i), points[size_t(i)].x, points[size_t(i)].y });
        hands.push_back(std::move(hand));
        // The next frame's rectangle comes from these landmarks, not from the palm model.
        next.push_back(transformHandRect(handRectFromLandmarks(points), 0, -0.1, 2.0));
    }
    _tracked = std::move(next);
    return hands;
}

} // namespace flurbeam
