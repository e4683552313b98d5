#pragma once

// Small test videos made with OpenCV's writer (Motion JPEG in AVI, which the
// reader decodes without any codec package).
#include <QString>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace testvideo {

// Frame i is filled with colourOf(i).
inline cv::Scalar colourOf(int i)
{
    return cv::Scalar((i * 37) % 256, 255 - (i * 23) % 256, (i * 61) % 256); // BGR
}

inline bool write(const QString& path, int width, int height, int frames, double fps = 10)
{
    cv::VideoWriter writer(
        path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(width, height));
    if (!writer.isOpened())
        return false;
    cv::Mat frame(height, width, CV_8UC3);
    for (int i = 0; i < frames; ++i) {
        frame.setTo(colourOf(i));
        writer.write(frame);
    }
    writer.release();
    return true;
}

} // namespace testvideo
