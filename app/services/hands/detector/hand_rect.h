#pragma once

#include "services/hands/detector/palm_decoding.h"

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

namespace flurbeam {

// Geometry between the camera image and the two models' inputs. Image
// coordinates are continuous pixels: pixel (i, j) covers [i, i+1) x [j, j+1).

// A rotated rectangle in image pixels; rotation in radians, clockwise on
// screen (y grows downward), 0 for an upright hand.
struct HandRect {
    double xCenter = 0;
    double yCenter = 0;
    double width = 0;
    double height = 0;
    double rotation = 0;
};

double normalizeRadians(double angle);

// The image scaled to fit a size x size square, centred, the rest padded.
struct Letterbox {
    int size = 0;
    int scaledWidth = 0;
    int scaledHeight = 0;
    int offsetX = 0;
    int offsetY = 0;
    double scaleX = 1;
    double scaleY = 1;

    // A point normalised to the square (0..1) in image pixels.
    cv::Point2d toImage(double nx, double ny) const;
    // An image pixel point normalised to the square.
    cv::Point2d fromImage(double x, double y) const;
};

Letterbox letterboxFor(int imageWidth, int imageHeight, int size);

// The palm's box in image pixels, turned so the wrist-to-middle-finger axis
// points up.
HandRect handRectFromPalm(const PalmDetection& palm, const Letterbox& letterbox);

// Shifts the rectangle by fractions of its own size along its own axes, makes
// it square on its long side and scales it.
HandRect transformHandRect(const HandRect& rect, double shiftX, double shiftY, double scale);

// The rectangle around a hand's 21 landmarks (image pixels), turned like the
// hand, before shifting and scaling.
HandRect handRectFromLandmarks(const std::vector<cv::Point2d>& landmarks);

// Maps crop pixel indices (size x size) to image pixel indices, for warpAffine
// with WARP_INVERSE_MAP.
cv::Matx23d cropToImageTransform(const HandRect& rect, int size);

// A point in the crop's continuous pixels (0..size) in image pixels.
cv::Point2d projectFromCrop(const HandRect& rect, double x, double y, int size);

} // namespace flurbeam
