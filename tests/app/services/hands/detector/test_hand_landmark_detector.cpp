/*
 * Runs the hand landmark detector, built once from the palm and landmark models, over open hands
 * drawn by drawOpenHand, and checks the hand count, score, image size and where the 21 landmarks
 * fall. All cases share one detector, so each case calls resetTracking first to keep a hand
 * tracked from an earlier frame out of its result. Other cases feed blank, noisy and empty images,
 * follow a shifted frame from the tracked hand, and expect broken or swapped models to be refused
 * with a reason. The last case sends a written video through the air gesture backend into the
 * classifier, and main skips the whole run when either model file is missing.
 */
#include "app/services/hands/detector/drawn_hand.h"
#include "services/hands/air_gesture_classifier.h"
#include "services/hands/detector/hand_landmark_detector.h"
#include "services/hands/windows_air_gesture_backend.h"
#include "support/skip.h"

#include <QtTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>

using namespace flurbeam;
using flurbeam::testing::drawOpenHand;

namespace {

// Reads a model from the models folder under FLURBEAM_TEST_ASSETS. It returns an empty array when
// the file cannot be opened, and callers take that to mean the model was not fetched.
QByteArray readModel(const QString& name)
{
    QFile f(qEnvironmentVariable("FLURBEAM_TEST_ASSETS") + QStringLiteral("/models/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Starts disposing the backend, then polls the returned future for up to ten seconds while events
// are processed. It returns true only when the future finished within that time.
bool waitDispose(WindowsAirGestureBackend& backend)
{
    auto f = backend.dispose();
    return QTest::qWaitFor([&] { return f.isFinished(); }, 10000);
}

} // namespace

// QTest runs these slots in declaration order after initTestCase, and every slot uses the same
// _detector.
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
    // Made in initTestCase and kept for the whole run. It carries tracking from one detectNow call
    // to the next, so each case resets it first.
    std::shared_ptr<HandLandmarkDetector> _detector;
};

void HandLandmarkDetectorTest::initTestCase()
{
    const QByteArray landmark = readModel(QStringLiteral("hand_landmark_full.tflite"));
    const QByteArray palm = readModel(QStringLiteral("palm_detection_full.tflite"));
    QVERIFY(!landmark.isEmpty() && !palm.isEmpty()); // main() skips when set-up did not fetch them
    // The models are there: a detector that cannot be made is our fault.
    QString error;
    // On failure create returns null and fills error, which the message below reports.
    _detector = HandLandmarkDetector::create(landmark, palm, 1, &error);
    QVERIFY2(_detector, qPrintable(QStringLiteral("the model runtime cannot run the hand models: ") + error));
}

// Four drawn hands that vary the image size, the wrist position, the palm width in pixels and the
// turn handed to drawOpenHand. Each row becomes one run of findsADrawnHand.
void HandLandmarkDetectorTest::findsADrawnHand_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QPointF>("wrist");
    QTest::addColumn<double>("palmWidth");
    QTest::addColumn<double>("turn");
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
    // drawOpenHand also returns the bounding box of the drawn hand and the fingertip positions as
    // drawn. The checks below use these as the reference.
    const cv::Mat img = drawOpenHand(width, height, { wrist.x(), wrist.y() }, palmWidth, turn, &bounds, &tips);
    // Drops any hand tracked from the previous data row, so this row's result depends only on this
    // image.
    _detector->resetTracking();
    const auto hands = _detector->detectNow(img);
    // When FLURBEAM_DUMP_HANDS names a folder, the input is written there as <data tag>.png with
    // each found landmark drawn as a filled green dot.
    if (qEnvironmentVariableIsSet("FLURBEAM_DUMP_HANDS")) { // a look at what was found
        cv::Mat shown = img.clone();
        for (const auto& h : hands)
            for (const auto& l : h.landmarks)
                cv::circle(shown, cv::Point(int(l.x), int(l.y)), 3, cv::Scalar(0, 160, 0), -1);
        cv::imwrite(
            qEnvironmentVariable("FLURBEAM_DUMP_HANDS").toStdString() + "/" + QTest::currentDataTag() + ".png", shown);
    }
    QCOMPARE(hands.size(), size_t(1));
    const DetectedHand& h = hands[0];
    QVERIFY2(h.score >= 0.5, qPrintable(QString::number(h.score)));
    QCOMPARE(h.imageWidth, width);
    QCOMPARE(h.imageHeight, height);
    QCOMPARE(h.landmarks.size(), size_t(21));
    // Every landmark lies on the drawn hand (a margin of a tenth of the palm).
    const int margin = int(palmWidth / 10);
    // With a 120 pixel palm the margin is 12, so the box grows by 24 pixels in each dimension. For
    // a 70 pixel palm, int truncates 7.0 to a margin of 7.
    const cv::Rect grown(bounds.x - margin, bounds.y - margin, bounds.width + 2 * margin, bounds.height + 2 * margin);
    for (size_t i = 0; i < h.landmarks.size(); ++i) {
        // Landmarks must come in type order, so entry i carries type i for every i from 0 to 20.
        QCOMPARE(int(h.landmarks[i].type), int(i));
        const cv::Point p(int(h.landmarks[i].x), int(h.landmarks[i].y));
        QVERIFY2(grown.contains(p), qPrintable(QStringLiteral("landmark %1 at %2,%3").arg(i).arg(p.x).arg(p.y)));
    }
    // The wrist and the four fingertips where they were drawn (index finger
    // next to the thumb).
    const double wristError = std::hypot(h.landmarks[0].x - wrist.x(), h.landmarks[0].y - wrist.y());
    // The wrist may miss by less than half the palm width, which is 60 pixels for a 120 pixel
    // palm.
    QVERIFY2(wristError < palmWidth * 0.5, qPrintable(QString::number(wristError)));
    for (int f = 0; f < 4; ++f) {
        // Landmarks 8, 12, 16 and 20 are compared with tips[0] to tips[3] in the order they were
        // drawn. Each may miss by less than a quarter of the palm width.
        const DetectedLandmark& tip = h.landmarks[size_t(8 + 4 * f)];
        const double error = std::hypot(tip.x - tips[size_t(f)].x, tip.y - tips[size_t(f)].y);
        QVERIFY2(error < palmWidth * 0.25, qPrintable(QStringLiteral("fingertip %1 off by %2").arg(f).arg(error)));
    }
}

// A flat grey frame, uniform random noise and a Mat with no pixels must each return an empty list.
void HandLandmarkDetectorTest::emptyPictureFindsNothing()
{
    _detector->resetTracking();
    cv::Mat plain(480, 640, CV_8UC3, cv::Scalar(200, 205, 210));
    QVERIFY(_detector->detectNow(plain).empty());
    cv::Mat noise(360, 640, CV_8UC3);
    cv::randu(noise, 0, 255);
    QVERIFY(_detector->detectNow(noise).empty());
    QVERIFY(_detector->detectNow(cv::Mat()).empty());
}

// After a reset, the first frame must find the hand. The shifted second frame must find it again
// with the wrist moved by about the shift, and then two blank frames must both come back empty.
void HandLandmarkDetectorTest::tracksWithoutThePalmModel()
{
    const cv::Mat img = drawOpenHand(640, 480, { 320, 400 }, 120, 0);
    _detector->resetTracking();
    const auto first = _detector->detectNow(img);
    QCOMPARE(first.size(), size_t(1));
    // The next frame's crop comes from the landmarks: the hand is found in
    // the same place again, shifted a little to follow it.
    cv::Mat moved;
    // Translates the image by +12 in x and -8 in y. BORDER_REPLICATE fills the uncovered strip
    // with edge pixels, so no black border appears that could be taken for an edge.
    cv::warpAffine(
        img, moved, cv::Mat(cv::Matx23d(1, 0, 12, 0, 1, -8)), img.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const auto second = _detector->detectNow(moved);
    QCOMPARE(second.size(), size_t(1));
    // The wrist's x shift must be within 15 of 12, which means strictly between -3 and 27 pixels.
    QVERIFY(std::abs(second[0].landmarks[0].x - first[0].landmarks[0].x - 12) < 15);
    // Once the hand is gone, nothing is left tracked.
    cv::Mat plain(480, 640, CV_8UC3, cv::Scalar(200, 205, 210));
    QVERIFY(_detector->detectNow(plain).empty());
    // A second blank frame checks that the empty result holds once the hand has been dropped, and
    // is not a single missed frame.
    QVERIFY(_detector->detectNow(plain).empty());
}

// The same error string is used for both calls, and each failing create must write its own reason
// into it for the checks to pass.
void HandLandmarkDetectorTest::rejectsBrokenModels()
{
    QString error;
    const QByteArray landmark = readModel(QStringLiteral("hand_landmark_full.tflite"));
    const QByteArray palm = readModel(QStringLiteral("palm_detection_full.tflite"));
    // A valid landmark model paired with garbage palm bytes: the error must begin with the name of
    // the model that failed.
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
    explicit VideoFileSource(QString path)
        : _path(std::move(path))
    {
    }
    // Only index 0 with no backend override opens the video file. Any other request gets a capture
    // that was never opened, and isOpened reports that.
    std::unique_ptr<CameraCapture> open(int index, std::optional<int> backend) override
    {
        auto c = std::make_unique<FileCapture>();
        if (index == 0 && !backend)
            c->capture.open(_path.toStdString());
        return c;
    }
    // Offers only the default backend, which is the one case that open accepts.
    QList<std::optional<int>> backends() const override { return { std::nullopt }; }

private:
    // Adapts cv::VideoCapture to the CameraCapture interface by forwarding each call to it.
    struct FileCapture : CameraCapture {
        bool isOpened() const override { return capture.isOpened(); }
        bool read(cv::Mat& f) override { return capture.read(f); }
        void release() override { capture.release(); }
        cv::VideoCapture capture;
    };
    QString _path;
};

} // namespace

void HandLandmarkDetectorTest::webcamOfAnOpenHand()
{
    // The whole road of a camera frame: a 1280x720 video of an open hand, the
    // real detector behind the backend, and the classifier.
    QStandardPaths::setTestModeEnabled(true);
    // The temporary directory, together with the video and the log inside it, is removed when this
    // function returns.
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("hand.avi"));
    {
        // The writer sits in its own scope, so it is closed and the file complete before the
        // backend opens it. It writes six identical 1280x720 MJPG frames at 25 frames per second.
        cv::VideoWriter w(video.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(1280, 720));
        QVERIFY(w.isOpened());
        const cv::Mat hand = drawOpenHand(1280, 720, { 400, 640 }, 240, 0);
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
    // The first callback collects error messages. The second receives, for each frame, whether a
    // hand was seen, its landmarks and a timestamp; it records the landmarks and feeds all three
    // to the classifier in arrival order.
    auto started = backend.start([&](const QString& e) { errors.append(e); },
        [&](bool detected, const QList<HandLandmark>& l, qint64 ts) {
            seen.append(l);
            frames.append(classifier.classify(detected, l, ts));
        });
    QTRY_VERIFY_WITH_TIMEOUT(started.isFinished(), 20000);
    QVERIFY2(started.result(), qPrintable(backend.lastError().value_or(QString())));
    // The end of the file arrives through the error callback, so the first error marks that every
    // frame has been delivered.
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 20000); // the file ends
    // Exactly five classified frames are expected from the six that were written.
    QCOMPARE(frames.size(), 5);
    for (const AirGestureFrame& f : frames) {
        QVERIFY(f.handDetected());
        QCOMPARE(f.posture(), HandPosture::open);
        QVERIFY(f.openness() > 0.5);
    }
    // Mirrored: the wrist drawn at x = 400 of 1280 is seen at 1 - 400/1280.
    QVERIFY2(std::abs(seen.first()[0].x - (1 - 400.0 / 1280)) < 0.06, qPrintable(QString::number(seen.first()[0].x)));
    // Landmarks arrive in [0, 1] image fractions. The wrist drawn at y = 640 of 720 must lie
    // within 0.08 of 0.889.
    QVERIFY(std::abs(seen.first()[0].y - 640.0 / 720) < 0.08);
    // Image y grows downward, so a smaller y for landmark 12 than for landmark 9 means it sits
    // higher in the frame.
    QVERIFY(seen.first()[12].y < seen.first()[9].y); // fingers up
    // The callbacks above capture this function's locals by reference, so disposal has to finish,
    // within ten seconds, before they go out of scope.
    QVERIFY(waitDispose(backend));
}

int main(int argc, char** argv)
{
    // Checks for both models before QCoreApplication is created. If either is missing, skipTest's
    // return value becomes the exit code and no case runs.
    if (readModel(QStringLiteral("hand_landmark_full.tflite")).isEmpty()
        || readModel(QStringLiteral("palm_detection_full.tflite")).isEmpty())
        return flurbeam::test::skipTest(QStringLiteral("the hand models are not fetched (run scripts/setup.sh)"));
    QCoreApplication app(argc, argv);
    HandLandmarkDetectorTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_hand_landmark_detector.moc"
