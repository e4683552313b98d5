#pragma once

#include <QList>

#include <opencv2/core/mat.hpp>

#include <memory>
#include <optional>

namespace flurbeam {

// One opened camera device. read() and release() may block and are called off
// the event loop, one call at a time.
class CameraCapture {
public:
    virtual ~CameraCapture() = default;
    virtual bool isOpened() const = 0;
    virtual bool read(cv::Mat& frame) = 0;
    virtual void release() = 0;
};

// Opens camera devices by index with an optional capture back end (OpenCV's
// API identifiers; none lets the library choose).
class CameraSource {
public:
    virtual ~CameraSource() = default;
    virtual std::unique_ptr<CameraCapture> open(int index, std::optional<int> backend) = 0;
    // The back ends tried for each index, in order.
    virtual QList<std::optional<int>> backends() const = 0;
};

// The machine's webcams through OpenCV: Video4Linux2, then the library's choice.
class OpenCvCameraSource : public CameraSource {
public:
    std::unique_ptr<CameraCapture> open(int index, std::optional<int> backend) override;
    QList<std::optional<int>> backends() const override;
};

} // namespace flurbeam
