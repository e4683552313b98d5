/*
 * Tests the hand landmark detector on synthetic pictures. drawOpenHand paints a shaded open hand
 * and can report the hand's bounding box and its fingertip positions, and the tests compare what
 * detectNow returns against those. initTestCase loads both models from FLURBEAM_TEST_ASSETS once,
 * and one detector is shared by all slots. The slots that use it call resetTracking first, because
 * detectNow carries tracking from one call to the next. webcamOfAnOpenHand writes the drawing into
 * a short MJPG video and plays it through a file-backed CameraSource into the Windows air-gesture
 * backend, then classifies each frame the backend reports.
 */
#include "services/air_gesture_classifier.h"
#include "services/hand_detector/hand_landmark_detector.h"
#include "services/windows_air_gesture_backend.h"

#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>

using namespace flurbeam;

namespace {

// Looks for the file in the models folder under FLURBEAM_TEST_ASSETS. A missing or unreadable file
// gives an empty array, which initTestCase treats as the models not being fetched.
QByteArray readModel(const QString& name)
{
    QFile f(qEnvironmentVariable("FLURBEAM_TEST_ASSETS") + QStringLiteral("/models/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One finger in the hand's own frame. Its lengths are in palm widths and go through the at()
// mapping, so the finger scales and turns with the whole hand.
struct Finger {
    double angle;  // degrees from straight up, clockwise
    double length; // in palm widths
    // Stroke thickness of the first segment, in palm widths. Each later segment is 8% thinner than
    // the one before it.
    double width;
    double baseX;  // along the palm's top edge, -0.5..0.5
};

// An open right hand seen from the palm side, fingers up, drawn with soft
// shading: a palm, four fingers of three segments and a thumb.
cv::Mat drawOpenHand(int width, int height, cv::Point2d wrist, double palmWidth, double turnDegrees,
                     cv::Rect* bounds = nullptr, std::vector<cv::Point2d>* tips = nullptr)
{
    // The background colour differs from skin, so the exact-colour mask built later picks out only
    // the hand.
    cv::Mat img(height, width, CV_8UC3, cv::Scalar(200, 205, 210));
    const double turn = turnDegrees * M_PI / 180;
    // Flips y because image rows grow downward, then rotates about the wrist by the turn. With
    // wrist (320,400), palm 120 and turn 0, at(0,1) is (320,280). With turn 90 the same point is
    // (440,400), so the fingers point right.
    auto at = [&](double x, double y) { // hand frame: x right, y up, units of palm width
        const double px = x * palmWidth, py = -y * palmWidth;
        return cv::Point2d(wrist.x + px * std::cos(turn) - py * std::sin(turn),
                           wrist.y + px * std::sin(turn) + py * std::cos(turn));
    };
    const cv::Scalar skin(120, 160, 215), shade(95, 130, 185);
    // Converts a width in palm widths to whole pixels, with at least 1. For example, 0.2 × 70
    // rounds to 14.
    auto thick = [&](double w) { return std::max(1, int(std::lround(w * palmWidth))); };
    // The hand is drawn flat in skin colour on this copy so that inRange can recover its exact
    // outline. img is then repainted with shading only where that outline lies.
    cv::Mat layer = img.clone();

    // Palm: a rounded quadrilateral from the wrist up to the knuckles.
    std::vector<cv::Point> palm;
    // Together these six corners form a convex outline, which is what fillConvexPoly expects.
    for (auto [x, y] : {std::pair{-0.38, 0.0}, {0.38, 0.0}, {0.52, 0.55}, {0.5, 1.0}, {-0.5, 1.0}, {-0.5, 0.5}})
        palm.push_back(at(x, y));
    cv::fillConvexPoly(layer, palm, skin, cv::LINE_AA);
    cv::line(layer, at(0, -0.3), at(0, 0.2), skin, thick(0.72), cv::LINE_AA); // forearm stub

    // These are the index to little finger, left to right. Tips are pushed in this order, so
    // tips[0] is the index finger, on the thumb's side.
    const Finger fingers[4] = {{-8, 0.95, 0.2, -0.36}, {-1, 1.05, 0.21, -0.12}, {6, 0.98, 0.2, 0.12},
                               {14, 0.78, 0.18, 0.36}};
    for (const Finger& f : fingers) {
        const double a = f.angle * M_PI / 180;
        // Each finger starts at 0.95, just under the palm's top edge at 1.0, so the finger
        // overlaps the palm instead of leaving a gap.
        cv::Point2d prev = at(f.baseX, 0.95);
        for (int seg = 0; seg < 3; ++seg) {
            // The three shares add up to 1.0, so the tip lies f.length palm widths from the base.
            // For the middle finger on a 120-pixel palm that is 126 pixels.
            const double len = f.length * (seg == 0 ? 0.42 : seg == 1 ? 0.32 : 0.26);
            // Subtracting at(0,0), the wrist, leaves a direction vector that is rotated and scaled
            // but not shifted.
            const cv::Point2d d = at(std::sin(a) * len, std::cos(a) * len) - at(0, 0);
            const cv::Point2d next = prev + d;
            cv::line(layer, prev, next, skin, thick(f.width * (1 - 0.08 * seg)), cv::LINE_AA);
            // This tick is not skin colour, so it falls out of the mask. In the final image it
            // leaves a thin background-coloured crease at the joint and darkens the shading around
            // it.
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
    // The mask holds only pixels exactly equal to skin. Anti-aliased edge pixels are blends, so
    // they are left out and stay background in img.
    cv::inRange(layer, skin, skin, mask);
    cv::Mat dist;
    cv::distanceTransform(mask, dist, cv::DIST_L2, 3);
    // After normalising, the hand's deepest interior point becomes 1 and its edge pixels come out
    // near 0.
    cv::normalize(dist, dist, 0, 1, cv::NORM_MINMAX);
    for (int y = 0; y < img.rows; ++y) {
        for (int x = 0; x < img.cols; ++x) {
            if (!mask.at<uchar>(y, x))
                continue;
            // k runs from 0.78 at the edge to 1.0 at the deepest point. The square root lifts the
            // middle, so the darkening stays near the edges. At dist 0.25, k is 0.89.
            const double k = 0.78 + 0.22 * std::sqrt(dist.at<float>(y, x));
            img.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(skin[0] * k),
                                                cv::saturate_cast<uchar>(skin[1] * k),
                                                cv::saturate_cast<uchar>(skin[2] * k));
        }
    }
    cv::GaussianBlur(img, img, cv::Size(3, 3), 0);
    // The bounds come from the mask before blurring, while the blur spreads the returned picture
    // by about a pixel. The margin in findsADrawnHand covers that.
    if (bounds) {
        std::vector<cv::Point> pts;
        cv::findNonZero(mask, pts);
        *bounds = cv::boundingRect(pts);
    }
    return img;
}

// dispose returns a future. This polls it every 5 ms and keeps the event loop running through
// qWait, for up to 10 seconds. It returns true only if the future finished.
bool waitDispose(WindowsAirGestureBackend& backend)
{
    auto f = backend.dispose();
    QElapsedTimer t;
    t.start();
    while (!f.isFinished() && t.elapsed() < 10000)
        QTest::qWait(5);
    return f.isFinished();
}

} // namespace

class HandLandmarkDetectorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void findsADrawnHand_data();
    void findsADrawnHand();
    void emptyPictureFindsNothing();
    void tracksWithoutThePalmModel();
    void rejectsBrokenModels();
    void webcamOfAnOpenHand();

private:
    // Built once in initTestCase and reused by every slot that detects, so its tracking state
    // carries over unless it is reset.
    std::shared_ptr<HandLandmarkDetector> m_detector;
};

void HandLandmarkDetectorTest::initTestCase()
{
    const QByteArray landmark = readModel(QStringLiteral("hand_landmark_full.tflite"));
    const QByteArray palm = readModel(QStringLiteral("palm_detection_full.tflite"));
    // The process exits with 77 rather than failing when the model files are absent.
    if (landmark.isEmpty() || palm.isEmpty()) {
        std::puts("the hand models are not fetched (run scripts/setup.sh)");
        std::exit(77);
    }
    QString error;
    // A null result means the models could not be loaded, and error then holds the reason.
    m_detector = HandLandmarkDetector::create(landmark, palm, 1, &error);
    if (!m_detector) {
        std::printf("the model runtime cannot run the hand models: %s\n", qPrintable(error));
        std::exit(77);
    }
}

void HandLandmarkDetectorTest::findsADrawnHand_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QPointF>("wrist");
    QTest::addColumn<double>("palmWidth");
    QTest::addColumn<double>("turn");
    // The rows vary picture shape, hand size, position and rotation. The turned row rotates the
    // fingers 60 degrees clockwise on screen.
    QTest::newRow("upright, centred") << 640 << 480 << QPointF(320, 400) << 120.0 << 0.0;
    QTest::newRow("small, to the left") << 640 << 360 << QPointF(180, 300) << 70.0 << 0.0;
    QTest::newRow("turned right") << 640 << 480 << QPointF(250, 330) << 110.0 << 60.0;
    QTest::newRow("portrait image") << 360 << 640 << QPointF(180, 520) << 110.0 << -20.0;
}

void HandLandmarkDetectorTest::findsADrawnHand()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QPointF, wrist);
    QFETCH(double, palmWidth);
    QFETCH(double, turn);
    cv::Rect bounds;
    std::vector<cv::Point2d> tips;
    const cv::Mat img = drawOpenHand(width, height, {wrist.x(), wrist.y()}, palmWidth, turn, &bounds, &tips);
    // Without this reset, a hand tracked from an earlier row could seed this picture's detection.
    m_detector->resetTracking();
    const auto hands = m_detector->detectNow(img);
    // Setting this variable to a folder writes each picture with the found landmarks drawn in
    // green, named by data row.
    if (qEnvironmentVariableIsSet("FLURBEAM_DUMP_HANDS")) { // a look at what was found
        cv::Mat shown = img.clone();
        for (const auto& h : hands)
            for (const auto& l : h.landmarks)
                cv::circle(shown, cv::Point(int(l.x), int(l.y)), 3, cv::Scalar(0, 160, 0), -1);
        cv::imwrite(qEnvironmentVariable("FLURBEAM_DUMP_HANDS").toStdString() + "/" + QTest::currentDataTag() + ".png",
                    shown);
    }
    QCOMPARE(hands.size(), size_t(1));
    const DetectedHand& h = hands[0];
    QVERIFY2(h.score >= 0.5, qPrintable(QString::number(h.score)));
    QCOMPARE(h.imageWidth, width);
    QCOMPARE(h.imageHeight, height);
    // The hand has 21 landmarks, and each landmark's type must equal its index.
    QCOMPARE(h.landmarks.size(), size_t(21));
    // Every landmark lies on the drawn hand (a margin of a tenth of the palm).
    const int margin = int(palmWidth / 10);
    const cv::Rect grown(bounds.x - margin, bounds.y - margin, bounds.width + 2 * margin, bounds.height + 2 * margin);
    for (size_t i = 0; i < h.landmarks.size(); ++i) {
        QCOMPARE(int(h.landmarks[i].type), int(i));
        const cv::Point p(int(h.landmarks[i].x), int(h.landmarks[i].y));
        QVERIFY2(grown.contains(p), qPrintable(QStringLiteral("landmark %1 at %2,%3").arg(i).arg(p.x).arg(p.y)));
    }
    // The wrist and the four fingertips where they were drawn (index finger
    // next to the thumb).
    const double wristError = std::hypot(h.landmarks[0].x - wrist.x(), h.landmarks[0].y - wrist.y());
    // The wrist must be within half a palm width of where it was drawn, which is 60 pixels on a
    // 120-pixel palm.
    QVERIFY2(wristError < palmWidth * 0.5, qPrintable(QString::number(wristError)));
    for (int f = 0; f < 4; ++f) {
        // Landmarks 8, 12, 16 and 20 are the fingertips from index to little, matching the order
        // of tips. Each must be within a quarter palm width.
        const DetectedLandmark& tip = h.landmarks[size_t(8 + 4 * f)];
        const double error = std::hypot(tip.x - tips[size_t(f)].x, tip.y - tips[size_t(f)].y);
        QVERIFY2(error < palmWidth * 0.25, qPrintable(QStringLiteral("fingertip %1 off by %2").arg(f).arg(error)));
    }
}

void HandLandmarkDetectorTest::emptyPictureFindsNothing()
{
    m_detector->resetTracking();
    // Three pictures with no hand: a plain background, uniform noise and an empty Mat. Each must
    // give no hands.
    cv::Mat plain(480, 640, CV_8UC3, cv::Scalar(200, 205, 210));
    QVERIFY(m_detector->detectNow(plain).empty());
    cv::Mat noise(360, 640, CV_8UC3);
    cv::randu(noise, 0, 255);
    QVERIFY(m_detector->detectNow(noise).empty());
    QVERIFY(m_detector->detectNow(cv::Mat()).empty());
}

void HandLandmarkDetectorTest::tracksWithoutThePalmModel()
{
    const cv::Mat img = drawOpenHand(640, 480, {320, 400}, 120, 0);
    m_detector->resetTracking();
    const auto first = m_detector->detectNow(img);
    QCOMPARE(first.size(), size_t(1));
    // The next frame's crop comes from the landmarks: the hand is found in
    // the same place again, shifted a little to follow it.
    cv::Mat moved;
    // The picture shifts 12 right and 8 up. The replicated border keeps a black band from
    // appearing at the edges.
    cv::warpAffine(img, moved, cv::Mat(cv::Matx23d(1, 0, 12, 0, 1, -8)), img.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    const auto second = m_detector->detectNow(moved);
    QCOMPARE(second.size(), size_t(1));
    // The wrist must follow the 12-pixel shift in x, give or take 15 pixels.
    QVERIFY(std::abs(second[0].landmarks[0].x - first[0].landmarks[0].x - 12) < 15);
    // Once the hand is gone, nothing is left tracked.
    cv::Mat plain(480, 640, CV_8UC3, cv::Scalar(200, 205, 210));
    // Two hand-free frames must both come back empty, so nothing tracked from the earlier frames
    // carries over.
    QVERIFY(m_detector->detectNow(plain).empty());
    QVERIFY(m_detector->detectNow(plain).empty());
}

void HandLandmarkDetectorTest::rejectsBrokenModels()
{
    QString error;
    const QByteArray landmark = readModel(QStringLiteral("hand_landmark_full.tflite"));
    const QByteArray palm = readModel(QStringLiteral("palm_detection_full.tflite"));
    // The landmark model comes first and the palm model second. A broken palm model is named in
    // the error's prefix.
    QVERIFY(!HandLandmarkDetector::create(landmark, QByteArray("not a model"), 1, &error));
    QVERIFY2(error.startsWith(QStringLiteral("palm detection model: ")), qPrintable(error));
    // The two models swapped: each has the other's tensors.
    QVERIFY(!HandLandmarkDetector::create(palm, landmark, 1, &error));
    QVERIFY2(error.contains(QStringLiteral("unexpected input or output tensors")), qPrintable(error));
}

namespace {

// Camera 0 is a video file.
class VideoFileSource : public CameraSource {
public:
    // Only camera 0 with no backend plays the file. Any other index or backend gets a capture that
    // never opened.
    explicit VideoFileSource(QString path) : m_path(std::move(path)) {}
    std::unique_ptr<CameraCapture> open(int index, std::optional<int> backend) override
    {
        auto c = std::make_unique<FileCapture>();
        if (index == 0 && !backend)
            c->capture.open(m_path.toStdString());
        return c;
    }
    // The only backend offered is the default one, the one for which open plays the file.
    QList<std::optional<int>> backends() const override { return {std::nullopt}; }

private:
    struct FileCapture : CameraCapture {
        bool isOpened() const override { return capture.isOpened(); }
        bool read(cv::Mat& f) override { return capture.read(f); }
        void release() override { capture.release(); }
        cv::VideoCapture capture;
    };
    QString m_path;
};

} // namespace

void HandLandmarkDetectorTest::webcamOfAnOpenHand()
{
    // The whole road of a camera frame: a 1280x720 video of an open hand, the
    // real detector behind the backend, and the classifier.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("hand.avi"));
    {
        // The writer is scoped so it closes and finishes the file before the backend opens it.
        cv::VideoWriter w(video.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(1280, 720));
        QVERIFY(w.isOpened());
        const cv::Mat hand = drawOpenHand(1280, 720, {400, 640}, 240, 0);
        // Six identical frames are written, and the test later expects exactly five frame
        // callbacks.
        for (int i = 0; i < 6; ++i)
            w.write(hand);
    }
    WindowsAirGestureBackend::Options o;
    o.cameras = std::make_shared<VideoFileSource>(video);
    o.modelDir = qEnvironmentVariable("FLURBEAM_TEST_ASSETS") + QStringLiteral("/models");
    o.logPath = dir.filePath(QStringLiteral("log/flurbeam_air_gesture.log"));
    WindowsAirGestureBackend backend(o);
    AirGestureClassifier classifier;
    QList<AirGestureFrame> frames;
    QList<QList<HandLandmark>> seen;
    QStringList errors;
    // The first callback collects errors. The second records each frame's landmarks and classifies
    // them in arrival order.
    auto started = backend.start([&](const QString& e) { errors.append(e); },
                                 [&](bool detected, const QList<HandLandmark>& l, qint64 ts) {
                                     seen.append(l);
                                     frames.append(classifier.classify(detected, l, ts));
                                 });
    // QTRY keeps the event loop running while waiting, which the backend's callbacks need.
    QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 20000);
    QVERIFY2(started.result(), qPrintable(backend.lastError().value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 20000); // the file ends
    QCOMPARE(frames.size(), 5);
    for (const AirGestureFrame& f : frames) {
        QVERIFY(f.handDetected());
        QCOMPARE(f.posture(), HandPosture::open);
        QVERIFY(f.openness() > 0.5);
    }
    // Mirrored: the wrist drawn at x = 400 of 1280 is seen at 1 - 400/1280.
    QVERIFY2(std::abs(seen.first()[0].x - (1 - 400.0 / 1280)) < 0.06, qPrintable(QString::number(seen.first()[0].x)));
    // y is not mirrored: 640 of 720 is about 0.889.
    QVERIFY(std::abs(seen.first()[0].y - 640.0 / 720) < 0.08);
    // Landmark 12 is the middle fingertip and 9 is the first landmark of the same finger. A
    // smaller y means higher in the picture.
    QVERIFY(seen.first()[12].y < seen.first()[9].y); // fingers up
    // Dispose must complete, so the backend's work stops before the temporary directory is
    // removed.
    QVERIFY(waitDispose(backend));
}

QTEST_GUILESS_MAIN(HandLandmarkDetectorTest)
#include "test_hand_landmark_detector.moc"
