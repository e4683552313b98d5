/*
 * Converts between the palm detector's normalised letterbox coordinates, image pixels and the
 * landmark model's rotated square crop. A palm detection becomes a HandRect through
 * handRectFromPalm, and a tracked hand's landmarks become one through handRectFromLandmarks;
 * transformHandRect then shifts and squares either. cropToImageTransform samples the crop for the
 * model, and projectFromCrop maps the model's crop coordinates back to the image. Both sources
 * take their rotation from rotationOf, so the crop turns the same way whichever one built it.
 */
#include "services/hands/detector/hand_rect.h"

#include <algorithm>
#include <cmath>

namespace flurbeam {

namespace {

// The wrist-to-finger axis should end up pointing straight up; with y up, as atan2 sees it below,
// that direction is pi/2.
constexpr double kTargetAngle = M_PI / 2;

// Gives the clockwise turn that makes the from-to direction point up. The y difference is negated
// because image y grows downward. Example: from (0,10) to (0,0) points up, atan2(10,0) = pi/2, so
// the rotation is 0; from (0,0) to (10,0) points right, atan2(0,10) = 0, so the rotation is pi/2.
double rotationOf(cv::Point2d from, cv::Point2d to)
{
    return normalizeRadians(kTargetAngle - std::atan2(-(to.y - from.y), to.x - from.x));
}

} // namespace

// Wraps into [-pi, pi) by subtracting the whole turns that floor counts. Example: 3pi/2 gives
// floor(2.5pi / 2pi) = 1, so -pi/2; exactly pi gives floor(1) = 1, so -pi.
double normalizeRadians(double angle)
{
    return angle - 2 * M_PI * std::floor((angle + M_PI) / (2 * M_PI));
}

// Scales the normalised value to square pixels, removes the padding offset, then undoes the
// image-to-square scale; fromImage applies the same steps in reverse.
cv::Point2d Letterbox::toImage(double nx, double ny) const
{
    return { (nx * size - offsetX) / scaleX, (ny * size - offsetY) / scaleY };
}

cv::Point2d Letterbox::fromImage(double x, double y) const
{
    return { (x * scaleX + offsetX) / size, (y * scaleY + offsetY) / size };
}

// Fits the longer side to size and keeps the aspect ratio. Example: 640x480 into 192 gives k =
// 0.3, a 192x144 image, offsets 0 and 24, and scale 0.3 on both axes. A non-positive dimension
// returns only size set, with zero offsets and unit scales.
Letterbox letterboxFor(int imageWidth, int imageHeight, int size)
{
    Letterbox l;
    l.size = size;
    if (imageWidth <= 0 || imageHeight <= 0)
        return l;
    const double k = double(size) / std::max(imageWidth, imageHeight);
    // Clamped to at least 1, so a very thin image still keeps one row or column and the scales
    // below stay positive.
    l.scaledWidth = std::clamp(int(std::lround(imageWidth * k)), 1, size);
    l.scaledHeight = std::clamp(int(std::lround(imageHeight * k)), 1, size);
    l.offsetX = (size - l.scaledWidth) / 2;
    l.offsetY = (size - l.scaledHeight) / 2;
    // The scales come from the rounded integer sizes, not from k, so the mapping matches the
    // scaled size exactly.
    l.scaleX = double(l.scaledWidth) / imageWidth;
    l.scaleY = double(l.scaledHeight) / imageHeight;
    return l;
}

HandRect handRectFromPalm(const PalmDetection& palm, const Letterbox& letterbox)
{
    // Box corners and keypoints arrive normalised to the letterbox square; toImage takes away the
    // padding and the scaling.
    const cv::Point2d topLeft = letterbox.toImage(palm.xMin, palm.yMin);
    const cv::Point2d bottomRight = letterbox.toImage(palm.xMin + palm.width, palm.yMin + palm.height);
    // Keypoint 0 (wrist centre) and keypoint 2 (middle-finger base) set the rotation; the width
    // and height still come from the axis-aligned box.
    const cv::Point2d wrist = letterbox.toImage(palm.keypointX(0), palm.keypointY(0));
    const cv::Point2d middle = letterbox.toImage(palm.keypointX(2), palm.keypointY(2));
    HandRect r;
    r.xCenter = (topLeft.x + bottomRight.x) / 2;
    r.yCenter = (topLeft.y + bottomRight.y) / 2;
    r.width = bottomRight.x - topLeft.x;
    r.height = bottomRight.y - topLeft.y;
    r.rotation = rotationOf(wrist, middle);
    return r;
}

// The shift is measured along the rectangle's own axes and is rotated into image axes. Example:
// rotation pi/2, height 100 and shiftY -0.5 give dy = -50, which moves the centre by (+50, 0).
HandRect transformHandRect(const HandRect& rect, double shiftX, double shiftY, double scale)
{
    HandRect r = rect;
    const double c = std::cos(rect.rotation), s = std::sin(rect.rotation);
    const double dx = rect.width * shiftX, dy = rect.height * shiftY;
    r.xCenter += dx * c - dy * s;
    r.yCenter += dx * s + dy * c;
    // The rectangle is made square on its longer side before scaling, so the hand keeps its aspect
    // when the crop is resampled to the square model input.
    const double side = std::max(rect.width, rect.height) * scale;
    r.width = side;
    r.height = side;
    return r;
}

HandRect handRectFromLandmarks(const std::vector<cv::Point2d>& lm)
{
    HandRect r;
    // With fewer than 21 points the result is an all-zero rectangle.
    if (lm.size() < 21)
        return r;
    // The palm and the lower finger joints: the fingertips move too much.
    static constexpr int kStable[] = { 0, 1, 2, 3, 5, 6, 9, 10, 13, 14, 17, 18 };
    // Averages the midpoint of points 5 and 13 with point 9, so point 9 carries half the weight;
    // the axis from the wrist to this point sets the rotation.
    const cv::Point2d knuckles = ((lm[5] + lm[13]) * 0.5 + lm[9]) * 0.5;
    r.rotation = rotationOf(lm[0], knuckles);

    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (int i : kStable) {
        minX = std::min(minX, lm[size_t(i)].x);
        maxX = std::max(maxX, lm[size_t(i)].x);
        minY = std::min(minY, lm[size_t(i)].y);
        maxY = std::max(maxY, lm[size_t(i)].y);
    }
    // This centre is only a pivot for rotating the points. The rectangle's real centre is worked
    // out below.
    const cv::Point2d centre((minX + maxX) / 2, (minY + maxY) / 2);

    // Bounds in the hand's own frame.
    const double c = std::cos(-r.rotation), s = std::sin(-r.rotation);
    double pMinX = 1e300, pMinY = 1e300, pMaxX = -1e300, pMaxY = -1e300;
    for (int i : kStable) {
        const cv::Point2d d = lm[size_t(i)] - centre;
        const double px = d.x * c - d.y * s, py = d.x * s + d.y * c;
        pMinX = std::min(pMinX, px);
        pMaxX = std::max(pMaxX, px);
        pMinY = std::min(pMinY, py);
        pMaxY = std::max(pMaxY, py);
    }
    // The centre of the rotated bounds is an offset from the pivot in the hand's frame. Rotating
    // that offset back by +rotation and adding the pivot gives the rectangle centre in image
    // pixels.
    const double pcx = (pMinX + pMaxX) / 2, pcy = (pMinY + pMaxY) / 2;
    const double cr = std::cos(r.rotation), sr = std::sin(r.rotation);
    r.xCenter = centre.x + pcx * cr - pcy * sr;
    r.yCenter = centre.y + pcx * sr + pcy * cr;
    r.width = pMaxX - pMinX;
    r.height = pMaxY - pMinY;
    return r;
}

// The 0.5 terms convert between pixel indices, which warpAffine uses, and continuous pixels. u0
// folds the crop's +0.5 and -size/2 into the translation. Example: for size 224, u0 = -111.5, so
// crop index 111.5 maps to image index xCenter - 0.5, which is the continuous point xCenter.
cv::Matx23d cropToImageTransform(const HandRect& rect, int size)
{
    const double c = std::cos(rect.rotation), s = std::sin(rect.rotation);
    const double kx = rect.width / size, ky = rect.height / size;
    // image = centre + R * (k * (crop + 0.5 - size / 2)), both in continuous pixels.
    const double a = c * kx, b = -s * ky, d = s * kx, e = c * ky;
    const double u0 = 0.5 - size / 2.0;
    const double tx = rect.xCenter - 0.5 + a * u0 + b * u0;
    const double ty = rect.yCenter - 0.5 + d * u0 + e * u0;
    return cv::Matx23d(a, b, tx, d, e, ty);
}

// Takes continuous crop coordinates, so 0 and size are the crop's edges and no half-pixel shift is
// needed. Example: (size/2, size/2) gives the centre; (size, size/2) gives the centre plus half
// the width along the rotated x axis.
cv::Point2d projectFromCrop(const HandRect& rect, double x, double y, int size)
{
    const double c = std::cos(rect.rotation), s = std::sin(rect.rotation);
    const double u = (x / size - 0.5) * rect.width, v = (y / size - 0.5) * rect.height;
    return { rect.xCenter + u * c - v * s, rect.yCenter + u * s + v * c };
}

} // namespace flurbeam
