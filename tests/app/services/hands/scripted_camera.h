#pragma once

// A camera and a hand for air-gesture tests and benchmarks: frames that are
// always varied, and a detector that reports an open hand or a fist as told.
#include "services/hands/camera_source.h"
#include "services/hands/detector/hand_landmark_detector.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <memory>

namespace flurbeam::testing {

enum class Hand { Open, Fist };

// Every frame varied, so the camera is taken at once; reads fail for good once
// `dead` is set, and later opens find no camera.
struct Device {
    std::atomic<bool> dead { false };
    std::atomic<int> live { 0 };
    std::atomic<bool> present { true };
};

class LoopCamera : public CameraCapture {
public:
    explicit LoopCamera(std::shared_ptr<Device> d)
        : _d(std::move(d))
    {
        ++_d->live;
    }
    ~LoopCamera() override { release(); }
    bool isOpened() const override { return _open; }
    bool read(cv::Mat& frame) override
    {
        if (!_open || _d->dead)
            return false;
        frame = cv::Mat(240, 320, CV_8UC3, cv::Scalar(0, 0, 255));
        frame(cv::Rect(160, 0, 160, 240)).setTo(cv::Scalar(255, 0, 0));
        return true;
    }
    void release() override
    {
        if (_open.exchange(false))
            --_d->live;
    }

private:
    std::shared_ptr<Device> _d;
    std::atomic<bool> _open { true };
};

class ClosedCamera : public CameraCapture {
public:
    bool isOpened() const override { return false; }
    bool read(cv::Mat&) override { return false; }
    void release() override { }
};

class OneCameraSource : public CameraSource {
public:
    explicit OneCameraSource(std::shared_ptr<Device> d)
        : _d(std::move(d))
    {
    }
    std::unique_ptr<CameraCapture> open(int index, std::optional<int>) override
    {
        if (index != 0 || !_d->present || _d->dead)
            return std::make_unique<ClosedCamera>();
        return std::make_unique<LoopCamera>(_d);
    }
    QList<std::optional<int>> backends() const override { return { std::nullopt }; }

private:
    std::shared_ptr<Device> _d;
};

// A hand straight up from the wrist: fingertips 1.6 palm sizes out and well
// past their middle joints (open), or pulled in short of them (fist).
class ScriptedHandDetector : public HandLandmarkDetector {
public:
    explicit ScriptedHandDetector(std::shared_ptr<std::atomic<Hand>> hand)
        : _hand(std::move(hand))
    {
    }
    std::vector<DetectedHand> detectNow(const cv::Mat& bgr) override
    {
        const double palm = 0.2;
        const bool open = *_hand == Hand::Open;
        const double tip = open ? 1.6 * palm : 1.0 * palm;
        const double joint = open ? tip / 1.2 : 1.25 * palm;
        DetectedHand hand;
        hand.score = 0.9;
        hand.imageWidth = bgr.cols;
        hand.imageHeight = bgr.rows;
        for (int i = 0; i < kHandLandmarkCount; ++i) {
            double up = 0;
            if (i == 9)
                up = palm;
            else if (i == 8 || i == 12 || i == 16 || i == 20)
                up = tip;
            else if (i == 6 || i == 10 || i == 14 || i == 18)
                up = joint;
            hand.landmarks.push_back({ HandLandmarkType(i), 0.5 * bgr.cols, (0.9 - up) * bgr.rows });
        }
        return { hand };
    }

private:
    std::shared_ptr<std::atomic<Hand>> _hand;
};

} // namespace flurbeam::testing
