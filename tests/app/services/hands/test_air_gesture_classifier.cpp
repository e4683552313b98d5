/*
 * Checks AirGestureClassifier on synthetic 21-point hands. singleFrames gives one frame to a fresh
 * classifier and compares detection, posture, openness and palm centre. sequences drives one
 * classifier through timestamped frames and checks the posture and action of every frame. The
 * fixtures pin the expected timing: a posture becomes stable after two consecutive frames, open to
 * fist gives grab and back gives release, actions at least 900 ms apart, and more than 500 ms
 * without a hand clears the stable posture.
 */
#include "services/hands/air_gesture_classifier.h"

#include <QtTest>

#include <cmath>

using namespace flurbeam;

namespace {

// The palm size in normalised image units: the distance from the wrist (0) to the middle-finger
// base (9).
constexpr double kPalm = 0.1;

// A hand with the wrist at (0.5, 0.8) and the middle-finger base one palm size
// above it; every fingertip lies tipRatio palm sizes from the wrist and
// tipOverJoint times as far as its proximal joint.
QList<HandLandmark> makeHand(double tipRatio, double tipOverJoint)
{
    // Every point not set below, thumb included, stays at (0.5, 0.75), halfway between the wrist
    // and the palm base.
    QList<HandLandmark> l(21, HandLandmark { 0.5, 0.75 });
    l[0] = { 0.5, 0.8 };
    l[9] = { 0.5, 0.8 - kPalm };
    const int tips[4] = { 8, 12, 16, 20 };
    for (int f = 0; f < 4; ++f) {
        // The fingers fan out at -0.3, -0.1, 0.1 and 0.3 rad around straight up. Image y grows
        // downward, so -pi/2 points up.
        const double angle = (-0.3 + 0.2 * f) - M_PI / 2;
        const double dx = std::cos(angle), dy = std::sin(angle);
        const double dTip = tipRatio * kPalm;
        // For the open hand: dTip = 1.5 x 0.1 = 0.15 and dJoint = 0.15 / 1.2 = 0.125.
        const double dJoint = dTip / tipOverJoint;
        l[tips[f]] = { 0.5 + dx * dTip, 0.8 + dy * dTip };
        l[tips[f] - 2] = { 0.5 + dx * dJoint, 0.8 + dy * dJoint };
    }
    return l;
}

// NoHand is sent with detected false, Short with only 20 landmarks, and ZeroPalm with the palm
// base lying on the wrist.
enum Kind { Open, Fist, Trans, NoHand, Short, ZeroPalm };

QList<HandLandmark> landmarksFor(Kind k)
{
    switch (k) {
    case Open:
        return makeHand(1.5, 1.2);
    case Fist:
        return makeHand(1.0, 1.0);
    case Trans:
        return makeHand(1.3, 1.08);
    case Short:
        // One landmark short of a full hand, so the frame counts as having no hand.
        return makeHand(1.5, 1.2).mid(0, 20);
    case ZeroPalm: {
        auto l = makeHand(1.5, 1.2);
        // A zero palm length leaves nothing to scale by. The expected result is transition with
        // openness 0.
        l[9] = l[0];
        return l;
    }
    case NoHand:
        break;
    }
    return {};
}

struct Step {
    Kind kind;
    qint64 ts;
    HandPosture posture;
    int action; // -1 none, else AirGestureAction
};

// Marks no action in Step::action.
constexpr int N = -1;
constexpr int G = int(AirGestureAction::grab);
constexpr int R = int(AirGestureAction::release);

} // namespace

// Lets QList<Step> serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Step>)

class AirGestureClassifierTest : public QObject {
    Q_OBJECT
private slots:
    void singleFrames_data();
    void singleFrames();
    void sequences_data();
    void sequences();
    void resetForgetsState();
};

void AirGestureClassifierTest::singleFrames_data()
{
    QTest::addColumn<QList<HandLandmark>>("landmarks");
    QTest::addColumn<bool>("detected");
    QTest::addColumn<bool>("handDetected");
    QTest::addColumn<int>("posture");
    QTest::addColumn<double>("openness");

    // Openness here is (tipRatio - 0.95) / 0.95, so 1.5 gives about 0.579.
    const double openness = (1.5 - 0.95) / 0.95;
    QTest::newRow("open hand") << makeHand(1.5, 1.2) << true << true << int(HandPosture::open) << openness;
    QTest::newRow("fist") << makeHand(1.0, 1.0) << true << true << int(HandPosture::fist) << (1.0 - 0.95) / 0.95;
    QTest::newRow("between thresholds") << makeHand(1.3, 1.08) << true << true << int(HandPosture::transition)
                                        << (1.3 - 0.95) / 0.95;
    // Tips far out but hardly beyond their joints: not extended, not curled.
    QTest::newRow("far tips, joints close behind")
        << makeHand(1.6, 1.1) << true << true << int(HandPosture::transition) << (1.6 - 0.95) / 0.95;
    // Tips well beyond their joints but too near the wrist.
    QTest::newRow("short fingers") << makeHand(1.4, 1.3) << true << true << int(HandPosture::transition)
                                   << (1.4 - 0.95) / 0.95;
    // 3.0 would give (3.0 - 0.95) / 0.95, about 2.16, which is clamped to 1.
    QTest::newRow("wide open clamps openness") << makeHand(3.0, 1.5) << true << true << int(HandPosture::open) << 1.0;
    // Too few landmarks, or detected false, means no hand: posture none and openness 0.
    QTest::newRow("20 landmarks") << landmarksFor(Short) << true << false << int(HandPosture::none) << 0.0;
    QTest::newRow("not detected") << makeHand(1.5, 1.2) << false << false << int(HandPosture::none) << 0.0;
    QTest::newRow("wrist on middle base")
        << landmarksFor(ZeroPalm) << true << true << int(HandPosture::transition) << 0.0;
}

void AirGestureClassifierTest::singleFrames()
{
    QFETCH(QList<HandLandmark>, landmarks);
    QFETCH(bool, detected);
    QFETCH(bool, handDetected);
    QFETCH(int, posture);
    QFETCH(double, openness);

    AirGestureClassifier c;
    // A single frame on a fresh classifier never yields an action.
    const AirGestureFrame f = c.classify(detected, landmarks, 1000);
    QCOMPARE(f.handDetected(), handDetected);
    QCOMPARE(int(f.posture()), posture);
    QVERIFY2(std::abs(f.openness() - openness) < 1e-9, qPrintable(QString::number(f.openness())));
    QVERIFY(!f.action());
    // The palm centre is the midpoint of the wrist and landmark 9, (0.5, 0.75) for makeHand.
    // Without a hand it falls back to the image centre.
    if (handDetected)
        QCOMPARE(f.palmCenter(), QPointF((landmarks[0].x + landmarks[9].x) / 2, (landmarks[0].y + landmarks[9].y) / 2));
    else
        QCOMPARE(f.palmCenter(), QPointF(0.5, 0.5));
}

void AirGestureClassifierTest::sequences_data()
{
    QTest::addColumn<QList<Step>>("steps");
    using P = HandPosture;

    // Straight after construction, a single open frame already reports open, with no action.
    QTest::newRow("first frames after reset")
        << QList<Step> { { Open, 0, P::open, N }, { Open, 40, P::open, N }, { Open, 80, P::open, N } };
    // From none, a fist shows at once but makes no grab. One open frame afterwards is not enough
    // to leave fist.
    QTest::newRow("from none a fist is only a posture")
        << QList<Step> { { Fist, 0, P::fist, N }, { Fist, 40, P::fist, N }, { Open, 80, P::fist, N } };
    // The grab comes at 1040. The release at 1540 is only 500 ms later, so the posture turns open
    // with no action. The grab at 2040 is 1000 ms after the last action and fires.
    QTest::newRow("grab, release inside cool-down, grab again") << QList<Step> { { Open, 900, P::open, N },
        { Open, 940, P::open, N }, { Fist, 1000, P::open, N }, { Fist, 1040, P::fist, G }, { Open, 1500, P::fist, N },
        { Open, 1540, P::open, N }, { Fist, 2000, P::open, N }, { Fist, 2040, P::fist, G } };
    QTest::newRow("release outside cool-down") << QList<Step> { { Open, 0, P::open, N }, { Open, 40, P::open, N },
        { Fist, 80, P::open, N }, { Fist, 120, P::fist, G }, { Open, 1000, P::fist, N }, { Open, 1020, P::open, R } };
    // Grab at 100 and release at 1000: a gap of exactly 900 ms is enough.
    QTest::newRow("exactly 900 ms after the last action fires")
        << QList<Step> { { Open, 0, P::open, N }, { Open, 40, P::open, N }, { Fist, 80, P::open, N },
               { Fist, 100, P::fist, G }, { Open, 960, P::fist, N }, { Open, 1000, P::open, R } };
    // The transition at 120 drops the fist candidate begun at 80, so 160 starts a new pair and 200
    // completes it.
    QTest::newRow("a transition frame restarts the count")
        << QList<Step> { { Open, 0, P::open, N }, { Open, 40, P::open, N }, { Fist, 80, P::open, N },
               { Trans, 120, P::open, N }, { Fist, 160, P::open, N }, { Fist, 200, P::fist, G } };
    QTest::newRow("transition shown raw while nothing is stable")
        << QList<Step> { { Trans, 0, P::transition, N }, { Open, 40, P::open, N } };
    // The hand is gone from 100. At 600 the gap is 500 ms and open holds; at 601 it exceeds 500
    // and the posture drops to none. From none, the fist at 700 shows at once with no grab.
    QTest::newRow("hand gone for more than 500 ms") << QList<Step> { { Open, 0, P::open, N }, { Open, 40, P::open, N },
        { NoHand, 100, P::open, N }, { NoHand, 500, P::open, N }, { NoHand, 600, P::open, N },
        { NoHand, 601, P::none, N }, { Fist, 700, P::fist, N }, { Fist, 740, P::fist, N } };
    // A 20-landmark frame drops the fist candidate just as a missing hand would.
    QTest::newRow("a missing hand breaks the pair") << QList<Step> { { Open, 0, P::open, N }, { Open, 40, P::open, N },
        { Fist, 80, P::open, N }, { Short, 120, P::open, N }, { Fist, 160, P::open, N }, { Fist, 200, P::fist, G } };
    // The open frame at 400 restarts the no-hand time. At 1100 only 400 ms have passed since 700,
    // though 1000 ms have passed since 100.
    QTest::newRow("a returning hand clears the no-hand time")
        << QList<Step> { { Open, 0, P::open, N }, { Open, 40, P::open, N }, { NoHand, 100, P::open, N },
               { Open, 400, P::open, N }, { NoHand, 700, P::open, N }, { NoHand, 1100, P::open, N } };
    // Unlike a transition frame, a zero-palm frame keeps the fist candidate, so 160 completes the
    // pair begun at 80.
    QTest::newRow("degenerate palm leaves the candidate alone") << QList<Step> { { Open, 0, P::open, N },
        { Open, 40, P::open, N }, { Fist, 80, P::open, N }, { ZeroPalm, 120, P::open, N }, { Fist, 160, P::fist, G } };
}

void AirGestureClassifierTest::sequences()
{
    QFETCH(QList<Step>, steps);
    AirGestureClassifier c;
    for (int i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const QList<HandLandmark> l = landmarksFor(s.kind);
        // detected is false only for NoHand. Short is still passed as detected, with 20 points.
        const AirGestureFrame f = c.classify(s.kind != NoHand, l, s.ts);
        const QByteArray where = "step " + QByteArray::number(i) + " at " + QByteArray::number(s.ts);
        QVERIFY2(f.posture() == s.posture, (where + ": posture " + QByteArray::number(int(f.posture()))).constData());
        const int action = f.action() ? int(*f.action()) : N;
        QVERIFY2(action == s.action, (where + ": action " + QByteArray::number(action)).constData());
    }
}

void AirGestureClassifierTest::resetForgetsState()
{
    AirGestureClassifier c;
    c.classify(true, landmarksFor(Open), 0);
    c.classify(true, landmarksFor(Open), 40);
    c.classify(true, landmarksFor(Fist), 80);
    QVERIFY(c.classify(true, landmarksFor(Fist), 120).action() == AirGestureAction::grab);
    // Reset drops the stable posture back to none.
    c.reset();
    QCOMPARE(c.stablePosture(), HandPosture::none);
    // The candidate is gone: one open frame does not make open stable.
    c.classify(true, landmarksFor(Open), 200);
    QCOMPARE(c.stablePosture(), HandPosture::none);
    // Two open frames make open stable; two fists then complete the grab.
    c.classify(true, landmarksFor(Open), 240);
    c.classify(true, landmarksFor(Fist), 280);
    // The last action is forgotten too, so a grab 200 ms after the earlier one fires.
    QVERIFY(c.classify(true, landmarksFor(Fist), 320).action() == AirGestureAction::grab);
}

QTEST_GUILESS_MAIN(AirGestureClassifierTest)
#include "test_air_gesture_classifier.moc"
