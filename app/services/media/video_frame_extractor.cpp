#include "services/media/video_frame_extractor.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace flurbeam {

// Frames within size are kept as they are; otherwise both sides are scaled by size over the
// longest side. At 320, 1920x1080 gives 320x180; each side is clamped to 1..size, so a 4000x1
// strip at 100 still gets height 1.
void scaledStillSize(int w, int h, int size, int& outW, int& outH)
{
    const int longest = std::max(w, h);
    if (longest <= size) {
        outW = w;
        outH = h;
        return;
    }
    const double scale = double(size) / longest;
    outW = std::clamp(int(std::lround(w * scale)), 1, size);
    outH = std::clamp(int(std::lround(h * scale)), 1, size);
}

VideoStill extractVideoStill(const std::string& path, int size)
{
    VideoStill out;
    struct stat st { };
    if (path.rfind("content://", 0) == 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    try {
        cv::VideoCapture reader(path, cv::CAP_FFMPEG);
        if (!reader.isOpened())
            return out;
        cv::Mat frame;
        reader.set(cv::CAP_PROP_POS_MSEC, 500);
        if (!reader.read(frame) || frame.empty()) {
            frame.release();
            reader.set(cv::CAP_PROP_POS_FRAMES, 0);
            if (!reader.read(frame) || frame.empty())
                return out;
        }
        if (frame.cols < 1 || frame.rows < 1)
            return out;
        int w = 0, h = 0;
        scaledStillSize(frame.cols, frame.rows, size, w, h);
        cv::Mat still = frame;
        // INTER_AREA averages source pixels when shrinking; no resize happens when the size is
        // unchanged.
        if (w != frame.cols || h != frame.rows)
            cv::resize(frame, still, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        const std::vector<int> params { cv::IMWRITE_JPEG_QUALITY, 80 };
        std::vector<unsigned char> bytes;
        if (cv::imencode(".jpg", still, bytes, params) && !bytes.empty())
            out.jpeg = std::move(bytes);
    } catch (const std::exception& e) {
        out.jpeg.clear();
        out.error = e.what();
    }
    return out;
}

} // namespace flurbeam
