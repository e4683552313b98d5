#pragma once

// A hand drawn for the detector's tests and benchmark.

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace flurbeam::testing {

struct Finger {
    double angle; // degrees from straight up, clockwise
    double length; // in palm widths
    double width;
    double baseX; // along the palm's top edge, -0.5..0.5
};

// An open right hand seen from the palm side, fingers up, drawn with soft
// shading: a palm, four fingers of three segments and a thumb.
inline cv::Mat drawOpenHand(int width, int height, cv::Point2d wrist, double palmWidth, double turnDegrees,
    cv::Rect* bounds = nullptr, std::vector<cv::Point2d>* tips = nullptr)
{
    cv::Mat img(height, width, CV_8UC3, cv::Scalar(200, 205, 210));
    const double turn = turnDegrees * M_PI / 180;
    auto at = [&](double x, double y) { // hand frame: x right, y up, units of palm width
        const double px = x * palmWidth, py = -y * palmWidth;
        return cv::Point2d(
            wrist.x + px * std::cos(turn) - py * std::sin(turn), wrist.y + px * std::sin(turn) + py * std::cos(turn));
    };
    const cv::Scalar skin(120, 160, 215), shade(95, 130, 185);
    auto thick = [&](double w) { return std::max(1, int(std::lround(w * palmWidth))); };
    cv::Mat layer = img.clone();

    // Palm: a rounded quadrilateral from the wrist up to the knuckles.
    std::vector<cv::Point> palm;
    for (auto [x, y] :
        { std::pair { -0.38, 0.0 }, { 0.38, 0.0 }, { 0.52, 0.55 }, { 0.5, 1.0 }, { -0.5, 1.0 }, { -0.5, 0.5 } })
        palm.push_back(at(x, y));
    cv::fillConvexPoly(layer, palm, skin, cv::LINE_AA);
    cv::line(layer, at(0, -0.3), at(0, 0.2), skin, thick(0.72), cv::LINE_AA); // forearm stub

    const Finger fingers[4]
        = { { -8, 0.95, 0.2, -0.36 }, { -1, 1.05, 0.21, -0.12 }, { 6, 0.98, 0.2, 0.12 }, { 14, 0.78, 0.18, 0.36 } };
    for (const Finger& f : fingers) {
        const double a = f.angle * M_PI / 180;
        cv::Point2d prev = at(f.baseX, 0.95);
        for (int seg = 0; seg < 3; ++seg) {
            const double len = f.length * (seg == 0 ? 0.42 : seg == 1 ? 0.32 : 0.26);
            const cv::Point2d d = at(std::sin(a) * len, std::cos(a) * len) - at(0, 0);
            const cv::Point2d next = prev + d;
            cv::line(layer, prev, next, skin, thick(f.width * (1 - 0.08 * seg)), cv::LINE_AA);
            cv::line(layer, prev + (next - prev) * 0.97, prev + (next - prev) * 1.0, shade, 1, cv::LINE_AA);
            prev = next;
        }
        if (tips)
            tips->push_back(prev);
    }
    // Thumb: out to the side from the lower palm, two segments.
    cv::Point2d t0 = at(-0.42, 0.25), t1 = at(-0.72, 0.6), t2 = at(-0.9, 0.9);
    cv::line(layer, t0, t1, skin, thick(0.26), cv::LINE_AA);
    cv::line(layer, t1, t2, skin, thick(0.22), cv::LINE_AA);

    // Soft shading: darker towards the edges of the hand.
    cv::Mat mask;
    cv::inRange(layer, skin, skin, mask);
    cv::Mat dist;
    cv::distanceTransform(mask, dist, cv::DIST_L2, 3);
    cv::normalize(dist, dist, 0, 1, cv::NORM_MINMAX);
    for (int y = 0; y < img.rows; ++y) {
        for (int x = 0; x < img.cols; ++x) {
            if (!mask.at<uchar>(y, x))
                continue;
            const double k = 0.78 + 0.22 * std::sqrt(dist.at<float>(y, x));
            img.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(skin[0] * k),
                cv::saturate_cast<uchar>(skin[1] * k), cv::saturate_cast<uchar>(skin[2] * k));
        }
    }
    cv::GaussianBlur(img, img, cv::Size(3, 3), 0);
    if (bounds) {
        std::vector<cv::Point> pts;
        cv::findNonZero(mask, pts);
        *bounds = cv::boundingRect(pts);
    }
    return img;
}

} // namespace flurbeam::testing
