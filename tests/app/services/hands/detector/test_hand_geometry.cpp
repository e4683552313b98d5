/*
 * Checks the palm-and-landmark geometry with hand-made numbers and no model. It covers the anchor
 * grid, decoding raw regressions against anchors, score-weighted non-max suppression, the
 * letterbox between image and square model input, and rotated hand rectangles. Those rectangles
 * are built from a palm detection or from 21 landmarks, then shifted, scaled and mapped between
 * crop and image. Each test feeds raw floats or points whose expected output can be worked out by
 * hand.
 */
#include "services/hands/detector/hand_rect.h"
#include "services/hands/detector/palm_decoding.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace flurbeam;

namespace {

bool near(double a, double b, double tol = 1e-4)
{
    return std::abs(a - b) <= tol;
}

// On failure, prints both values so the gap can be read.
#define VERIFY_NEAR(a, b, tol)                                                                                         \
    QVERIFY2(near((a), (b), (tol)), qPrintable(QStringLiteral("%1 vs %2").arg(double(a)).arg(double(b))))

// Returns all-zero raw regressions, kPalmValuesPerAnchor floats per anchor, laid out anchor after
// anchor.
std::vector<float> rawBoxes(size_t anchors)
{
    return std::vector<float>(anchors * kPalmValuesPerAnchor, 0.0f);
}

// Sets every keypoint coordinate to kp, so weighted merging of keypoints can be checked.
PalmDetection box(float x, float y, float w, float h, float score, float kp = 0)
{
    PalmDetection d;
    d.xMin = x;
    d.yMin = y;
    d.width = w;
    d.height = h;
    d.score = score;
    d.keypoints.fill(kp);
    return d;
}

} // namespace

class HandGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void anchorGrid();
    void decodeRegressesFromAnchors();
    void decodeDropsLowAndBrokenScores();
    void nmsMergesOverlapsOnly();
    void letterboxMapsBothWays();
    void palmRectTurnsWithTheHand_data();
    void palmRectTurnsWithTheHand();
    void transformShiftsAlongTheHand();
    void cropAndProjectionAgree();
    void landmarkRectFollowsRotation();
};

void HandGeometryTest::anchorGrid()
{
    const auto a = generatePalmAnchors();
    // 2016 is 24×24 cells with two anchors each (1152), plus 12×12 cells with six anchors each
    // (864).
    QCOMPARE(a.size(), size_t(2016));
    VERIFY_NEAR(a[0].xCenter, 0.5 / 24, 1e-6);
    VERIFY_NEAR(a[1].xCenter, 0.5 / 24, 1e-6);
    // Anchors 0 and 1 share the first cell, and anchor 2 opens the next column.
    VERIFY_NEAR(a[2].xCenter, 1.5 / 24, 1e-6);
    // Each row of 24 cells holds 48 anchors, so index 48 starts the second row.
    VERIFY_NEAR(a[2 * 24].yCenter, 1.5 / 24, 1e-6);
    // The three stride-16 layers share one 12x12 grid, six anchors per cell.
    for (int k = 0; k < 6; ++k) {
        VERIFY_NEAR(a[1152 + size_t(k)].xCenter, 0.5 / 12, 1e-6);
        VERIFY_NEAR(a[1152 + size_t(k)].yCenter, 0.5 / 12, 1e-6);
    }
    // 1158 is 1152 + 6, the first anchor of the second cell in the 12×12 grid.
    VERIFY_NEAR(a[1158].xCenter, 1.5 / 12, 1e-6);
    VERIFY_NEAR(a.back().xCenter, 11.5 / 12, 1e-6);
    VERIFY_NEAR(a.back().yCenter, 11.5 / 12, 1e-6);
}

void HandGeometryTest::decodeRegressesFromAnchors()
{
    const auto anchors = generatePalmAnchors();
    auto boxes = rawBoxes(anchors.size());
    std::vector<float> scores(anchors.size(), -10.0f);
    // Anchor 1200 lies in the 12×12 grid. The expected offsets still divide the raw values by 192
    // (9.6 / 192 = 0.05), so regressions scale with the input size, not with the anchor. Every
    // other anchor's logit of -10 stays far below 0.5 after the sigmoid.
    const size_t i = 1200;
    scores[i] = 2.0f;
    float* r = &boxes[i * kPalmValuesPerAnchor];
    r[0] = 9.6f; // +0.05 of the input
    r[1] = -19.2f; // -0.1
    r[2] = 38.4f; // 0.2 wide
    r[3] = 57.6f; // 0.3 high
    for (int k = 0; k < kPalmKeypoints; ++k) {
        // Keypoint k's raw value of 1.92k becomes 0.01k, so keypoint 3 is +0.03 in x and keypoint
        // 6 is -0.06 in y.
        r[4 + 2 * k] = 1.92f * k;
        r[5 + 2 * k] = -1.92f * k;
    }
    const auto d = decodePalmDetections(boxes.data(), scores.data(), anchors, 0.5f);
    QCOMPARE(d.size(), size_t(1));
    // The logit 2 goes through the sigmoid to about 0.881.
    VERIFY_NEAR(d[0].score, 1 / (1 + std::exp(-2.0)), 1e-6);
    VERIFY_NEAR(d[0].xMin + d[0].width / 2, anchors[i].xCenter + 0.05, 1e-6);
    VERIFY_NEAR(d[0].yMin + d[0].height / 2, anchors[i].yCenter - 0.1, 1e-6);
    VERIFY_NEAR(d[0].width, 0.2, 1e-6);
    VERIFY_NEAR(d[0].height, 0.3, 1e-6);
    VERIFY_NEAR(d[0].keypointX(3), anchors[i].xCenter + 0.03, 1e-6);
    VERIFY_NEAR(d[0].keypointY(6), anchors[i].yCenter - 0.06, 1e-6);
}

void HandGeometryTest::decodeDropsLowAndBrokenScores()
{
    const auto anchors = generatePalmAnchors();
    auto boxes = rawBoxes(anchors.size());
    for (size_t i = 0; i < anchors.size(); ++i) {
        // The positive sizes keep the boxes well formed, so only the scores below decide what is
        // kept.
        boxes[i * kPalmValuesPerAnchor + 2] = 20;
        boxes[i * kPalmValuesPerAnchor + 3] = 20;
    }
    std::vector<float> scores(anchors.size(), -0.01f); // just under 0.5
    scores[10] = 0.0f; // exactly 0.5: kept
    scores[11] = 1e30f; // clipped, still finite
    scores[12] = std::nanf("");
    scores[13] = 5;
    boxes[13 * kPalmValuesPerAnchor + 2] = std::nanf("");
    scores[14] = 5;
    boxes[14 * kPalmValuesPerAnchor + 3] = -4; // negative height
    const auto d = decodePalmDetections(boxes.data(), scores.data(), anchors, 0.5f);
    // Anchors 10 and 11 survive. The NaN score, the NaN width and the negative height are all
    // dropped, which means the 0.5 threshold is inclusive.
    QCOMPARE(d.size(), size_t(2));
    VERIFY_NEAR(d[0].score, 0.5, 1e-6);
    QVERIFY(d[1].score <= 1.0f && d[1].score > 0.99f);
}

void HandGeometryTest::nmsMergesOverlapsOnly()
{
    std::vector<PalmDetection> in {
        box(0.10f, 0.10f, 0.20f, 0.20f, 0.6f, 0.2f),
        box(0.12f, 0.10f, 0.20f, 0.20f, 0.9f, 0.5f), // IoU with the first ~0.82
        box(0.60f, 0.60f, 0.20f, 0.20f, 0.7f), // apart
        box(0.24f, 0.10f, 0.20f, 0.20f, 0.8f), // IoU 0.25 with the strongest: kept
    };
    QVERIFY(intersectionOverUnion(in[1], in[3]) < 0.3f);
    // Boxes 0 and 1 overlap by 0.036 over a union of 0.044, so they merge. Box 3 overlaps box 0 by
    // about 0.18 and box 1 by 0.25, both under 0.3, so it stays. The output comes in descending
    // score order.
    const auto out = nonMaxSuppression(in, 0.3f);
    QCOMPARE(out.size(), size_t(3));
    QCOMPARE(out[0].score, 0.9f);
    QCOMPARE(out[1].score, 0.8f);
    QCOMPARE(out[2].score, 0.7f);
    // The strongest absorbed the first box: score-weighted means.
    VERIFY_NEAR(out[0].xMin, (0.9 * 0.12 + 0.6 * 0.10) / 1.5, 1e-6);
    VERIFY_NEAR(out[0].width, 0.2, 1e-6);
    VERIFY_NEAR(out[0].keypoints[5], (0.9 * 0.5 + 0.6 * 0.2) / 1.5, 1e-6);
    VERIFY_NEAR(out[1].xMin, 0.24, 1e-6);
    QVERIFY(nonMaxSuppression({}, 0.3f).empty());
}

void HandGeometryTest::letterboxMapsBothWays()
{
    // The scale is 192 / 1280 = 0.15, giving a height of 108 and a centred offset of (192 − 108) /
    // 2 = 42.
    const Letterbox wide = letterboxFor(1280, 720, 192);
    QCOMPARE(wide.scaledWidth, 192);
    QCOMPARE(wide.scaledHeight, 108);
    QCOMPARE(wide.offsetX, 0);
    QCOMPARE(wide.offsetY, 42);
    const cv::Point2d c = wide.toImage(0.5, 0.5);
    VERIFY_NEAR(c.x, 640, 1e-9);
    VERIFY_NEAR(c.y, 360, 1e-9);
    // The top of the picture sits 42 rows into the square, so 42/192 maps back to image row 0.
    const cv::Point2d corner = wide.toImage(0, 42.0 / 192);
    VERIFY_NEAR(corner.x, 0, 1e-9);
    VERIFY_NEAR(corner.y, 0, 1e-9);

    // The scale is 0.32, giving a width of 96 and an offset of (192 − 96) / 2 = 48. fromImage
    // followed by toImage must give back the same point.
    const Letterbox tall = letterboxFor(300, 600, 192);
    QCOMPARE(tall.scaledWidth, 96);
    QCOMPARE(tall.offsetX, 48);
    const cv::Point2d n = tall.fromImage(123.4, 456.7);
    const cv::Point2d back = tall.toImage(n.x, n.y);
    VERIFY_NEAR(back.x, 123.4, 1e-9);
    VERIFY_NEAR(back.y, 456.7, 1e-9);
}

void HandGeometryTest::palmRectTurnsWithTheHand_data()
{
    // dx and dy run from keypoint 0 to keypoint 2. Straight up gives rotation 0, and turning
    // clockwise on screen is positive.
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("rotation");
    QTest::newRow("fingers up") << 0.0 << -0.1 << 0.0;
    QTest::newRow("fingers right") << 0.1 << 0.0 << M_PI / 2;
    QTest::newRow("fingers left") << -0.1 << 0.0 << -M_PI / 2;
    QTest::newRow("fingers up-right") << 0.1 << -0.1 << M_PI / 4;
}

void HandGeometryTest::palmRectTurnsWithTheHand()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, rotation);
    const Letterbox lb = letterboxFor(400, 400, 192);
    PalmDetection p = box(0.4f, 0.3f, 0.2f, 0.4f, 0.9f);
    p.keypoints[0] = 0.5f;
    p.keypoints[1] = 0.5f;
    p.keypoints[4] = float(0.5 + dx);
    p.keypoints[5] = float(0.5 + dy);
    // The box centre is (0.5,0.5) and the 400×400 square needs no offset, so the centre is 200,200
    // and the size is 80×160 in every row. Only the rotation follows the keypoints.
    const HandRect r = handRectFromPalm(p, lb);
    VERIFY_NEAR(r.rotation, rotation, 1e-5);
    VERIFY_NEAR(r.xCenter, 200, 1e-3);
    VERIFY_NEAR(r.yCenter, 200, 1e-3);
    VERIFY_NEAR(r.width, 80, 1e-3);
    VERIFY_NEAR(r.height, 160, 1e-3);
}

void HandGeometryTest::transformShiftsAlongTheHand()
{
    HandRect r { 300, 200, 100, 50, 0 };
    // The shift is measured in the rectangle's height: −0.5 × 50 moves up 25. The result is a
    // square with side 2.6 × 100, the longer side.
    HandRect t = transformHandRect(r, 0, -0.5, 2.6);
    VERIFY_NEAR(t.xCenter, 300, 1e-9);
    VERIFY_NEAR(t.yCenter, 175, 1e-9);
    VERIFY_NEAR(t.width, 260, 1e-9);
    VERIFY_NEAR(t.height, 260, 1e-9);
    // A hand pointing right moves right.
    r.rotation = M_PI / 2;
    // When turned by π/2, the same upward shift in the hand's frame becomes +25 in x.
    t = transformHandRect(r, 0, -0.5, 2.6);
    VERIFY_NEAR(t.xCenter, 325, 1e-9);
    VERIFY_NEAR(t.yCenter, 200, 1e-9);
    // For the 40×80 rectangle, −0.1 × 80 gives −8, and 2.0 × 80 gives 160.
    t = transformHandRect(HandRect { 0, 0, 40, 80, 0 }, 0, -0.1, 2.0);
    VERIFY_NEAR(t.yCenter, -8, 1e-9);
    VERIFY_NEAR(t.width, 160, 1e-9);
    // 3π/2 wraps by a full turn down to −π/2.
    QCOMPARE(normalizeRadians(3 * M_PI / 2), -M_PI / 2);
}

void HandGeometryTest::cropAndProjectionAgree()
{
    const HandRect rect { 250, 180, 120, 120, 0.6 };
    const int size = 224;
    const cv::Matx23d m = cropToImageTransform(rect, size);
    for (const cv::Point2d p : { cv::Point2d(0, 0), cv::Point2d(111, 50), cv::Point2d(223, 223) }) {
        // projectFromCrop takes pixel-centre coordinates while the matrix maps pixel indices,
        // hence the half-pixel offsets on both sides.
        const cv::Point2d viaProjection = projectFromCrop(rect, p.x + 0.5, p.y + 0.5, size);
        const cv::Point2d viaMatrix(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2));
        VERIFY_NEAR(viaProjection.x - 0.5, viaMatrix.x, 1e-9);
        VERIFY_NEAR(viaProjection.y - 0.5, viaMatrix.y, 1e-9);
    }
    // A dot drawn where the crop's upper middle maps lands there in the crop.
    cv::Mat img(400, 500, CV_8UC3, cv::Scalar::all(0));
    const cv::Point2d target = projectFromCrop(rect, 112, 40, size);
    cv::circle(img, cv::Point(int(target.x), int(target.y)), 3, cv::Scalar(0, 0, 255), -1);
    cv::Mat crop;
    // m maps crop to image, so WARP_INVERSE_MAP makes each crop pixel sample the image at m
    // applied to it.
    cv::warpAffine(img, crop, cv::Mat(m), cv::Size(size, size), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    // Red at crop (112,40) shows the dot landed there, while row 180 of the same column stays
    // dark.
    QVERIFY(crop.at<cv::Vec3b>(40, 112)[2] > 100);
    QCOMPARE(int(crop.at<cv::Vec3b>(180, 112)[2]), 0);
}

void HandGeometryTest::landmarkRectFollowsRotation()
{
    // An upright hand: wrist at the bottom, knuckles above, fingers up.
    std::vector<cv::Point2d> upright(21);
    // Index 0 is the wrist at the origin. The rest are five columns of four joints at x from −30
    // to 30, rising 12 per joint.
    for (int i = 0; i < 21; ++i) {
        const int finger = i == 0 ? 0 : (i - 1) / 4;
        const int joint = i == 0 ? 0 : (i - 1) % 4;
        upright[size_t(i)] = i == 0 ? cv::Point2d(0, 0) : cv::Point2d(-30 + 15 * finger, -40 - 12 * joint);
    }
    const HandRect base = handRectFromLandmarks(upright);
    VERIFY_NEAR(base.rotation, 0, 1e-9);
    for (double angle : { 0.5, -1.2, 2.8 }) {
        std::vector<cv::Point2d> turned;
        const cv::Point2d origin(300, 250);
        // The points are rotated about the wrist by angle and then moved to origin, so the
        // rectangle must turn by the same angle, keep its size, and have its centre moved the same
        // way.
        for (const auto& p : upright)
            turned.push_back(origin
                + cv::Point2d(
                    p.x * std::cos(angle) - p.y * std::sin(angle), p.x * std::sin(angle) + p.y * std::cos(angle)));
        const HandRect r = handRectFromLandmarks(turned);
        VERIFY_NEAR(r.rotation, normalizeRadians(angle), 1e-9);
        VERIFY_NEAR(r.width, base.width, 1e-6);
        VERIFY_NEAR(r.height, base.height, 1e-6);
        const cv::Point2d c(base.xCenter, base.yCenter);
        VERIFY_NEAR(r.xCenter, origin.x + c.x * std::cos(angle) - c.y * std::sin(angle), 1e-6);
        VERIFY_NEAR(r.yCenter, origin.y + c.x * std::sin(angle) + c.y * std::cos(angle), 1e-6);
    }
}

QTEST_GUILESS_MAIN(HandGeometryTest)
#include "test_hand_geometry.moc"
