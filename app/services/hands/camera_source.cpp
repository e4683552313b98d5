#include "services/hands/camera_source.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

namespace flurbeam {

namespace {

class OpenCvCapture : public CameraCapture {
public:
    OpenCvCapture(int index, std::optional<int> backend) { _capture.open(index, backend.value_or(cv::CAP_ANY)); }
    bool isOpened() const override { return _capture.isOpened(); }
    bool read(cv::Mat& frame) override { return _capture.read(frame); }
    void release() override { _capture.release(); }

private:
    cv::VideoCapture _capture;
};

} // namespace

std::unique_ptr<CameraCapture> OpenCvCameraSource::open(int index, std::optional<int> backend)
{
    // Probing the indices and backends makes OpenCV (and GStreamer through it)
    // warn about every device that is not there, again at each retry; the
    // backend logs the outcome in one line of its own.
    static const bool quiet = [] {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
        return true;
    }();
    (void)quiet;
    return std::make_unique<OpenCvCapture>(index, backend);
}

QList<std::optional<int>> OpenCvCameraSource::backends() const
{
    return { int(cv::CAP_V4L2), std::nullopt };
}

} // namespace flurbeam
