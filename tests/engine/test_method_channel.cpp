/*
 * Exercises MethodChannel over two linked BinaryMessenger ends. A call invoked on one end reaches
 * the handler registered under the same channel name on the other end, and that handler answers
 * through a MethodResponder whose result reaches the caller's callback on a later event-loop turn.
 * A missing handler, an unlinked or destroyed messenger, or a responder dropped unanswered each
 * comes back as a not-implemented result. StandardMethodCodec is also checked on its own: encoded
 * calls and error envelopes decode back to the same values, and the malformed byte strings tried
 * here give no call and an error envelope.
 */
#include "engine/method_channel.h"

#include <QSignalSpy>
#include <QTest>

using namespace flurbeam;

class TestMethodChannel : public QObject {
    Q_OBJECT
private slots:
    void callReachesOtherEndAsynchronously();
    void unhandledChannelIsNotImplemented();
    void unlinkedEndIsNotImplemented();
    void replyIsSentExactlyOnce();
    void droppedResponderAnswersNotImplemented();
    void errorEnvelopeRoundTrip();
    void codecCarriesNestedValues();
    void malformedBytesDecodeSafely();
    void replacedChannelKeepsNewHandler();
    void goneMessengerAnswersLater();
};

namespace {
// Two messengers linked in the constructor, after both members exist, so calls made on either end
// go to the other.
struct Pair {
    BinaryMessenger host, app;
    Pair() { BinaryMessenger::link(&host, &app); }
};

// Spins the event loop until the callback fills the slot or ten seconds pass. An unfilled slot
// becomes an error result, so a missing reply fails the caller's check rather than reading an
// empty optional.
MethodResult waitFor(std::optional<MethodResult>& slot)
{
    // Generous under load; a delivered reply ends the wait at once.
    (void)QTest::qWaitFor([&] { return slot.has_value(); }, 10000);
    return slot.value_or(MethodResult::error(QStringLiteral("timeout")));
}
} // namespace

void TestMethodChannel::callReachesOtherEndAsynchronously()
{
    Pair p;
    MethodChannel hostSide(&p.host, QStringLiteral("c"));
    MethodChannel appSide(&p.app, QStringLiteral("c"));
    bool handled = false;
    // The handler sits on the host end and answers calls made from the app end under the same name
    // "c".
    hostSide.setMethodCallHandler([&](const MethodCall& call, const MethodResponder& r) {
        handled = true;
        QCOMPARE(call.method, QStringLiteral("echo"));
        r.success(call.arguments.toMap().value(QStringLiteral("x")));
    });
    std::optional<MethodResult> got;
    appSide.invokeMethod(QStringLiteral("echo"), QVariantMap { { QStringLiteral("x"), 42 } },
        [&](const MethodResult& res) { got = res; });
    QVERIFY(!handled); // never delivered from inside invokeMethod
    const auto res = waitFor(got);
    QVERIFY(res.isSuccess());
    QCOMPARE(res.value.toInt(), 42);
}

void TestMethodChannel::unhandledChannelIsNotImplemented()
{
    Pair p;
    // No channel named "nobody" exists on the host end, so the call has no handler to reach.
    MethodChannel appSide(&p.app, QStringLiteral("nobody"));
    std::optional<MethodResult> got;
    appSide.invokeMethod(QStringLiteral("x"), {}, [&](const MethodResult& r) { got = r; });
    QVERIFY(waitFor(got).isNotImplemented());
}

void TestMethodChannel::unlinkedEndIsNotImplemented()
{
    // A messenger never passed to link has no other end to deliver to.
    BinaryMessenger alone;
    MethodChannel ch(&alone, QStringLiteral("c"));
    std::optional<MethodResult> got;
    ch.invokeMethod(QStringLiteral("x"), {}, [&](const MethodResult& r) { got = r; });
    QVERIFY(waitFor(got).isNotImplemented());
}

void TestMethodChannel::replyIsSentExactlyOnce()
{
    Pair p;
    MethodChannel hostSide(&p.host, QStringLiteral("c"));
    MethodChannel appSide(&p.app, QStringLiteral("c"));
    // Only the first answer reaches the caller; the second success and the error are ignored, and
    // answered() reports true after the first.
    hostSide.setMethodCallHandler([](const MethodCall&, const MethodResponder& r) {
        r.success(1);
        r.success(2);
        r.error(QStringLiteral("late"));
        QVERIFY(r.answered());
    });
    int replies = 0;
    QVariant value;
    appSide.invokeMethod(QStringLiteral("m"), {}, [&](const MethodResult& res) {
        ++replies;
        value = res.value;
    });
    QTRY_COMPARE(replies, 1);
    // Replies come back in order: once a later call is answered, a second
    // reply to the first would have come before it.
    bool later = false;
    appSide.invokeMethod(QStringLiteral("m"), {}, [&](const MethodResult&) { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(replies, 1);
    QCOMPARE(value.toInt(), 1);
}

void TestMethodChannel::droppedResponderAnswersNotImplemented()
{
    Pair p;
    MethodChannel hostSide(&p.host, QStringLiteral("c"));
    MethodChannel appSide(&p.app, QStringLiteral("c"));
    // The handler returns without answering; the caller still receives a not-implemented result.
    hostSide.setMethodCallHandler([](const MethodCall&, const MethodResponder&) {});
    std::optional<MethodResult> got;
    appSide.invokeMethod(QStringLiteral("m"), {}, [&](const MethodResult& r) { got = r; });
    QVERIFY(waitFor(got).isNotImplemented());
}

void TestMethodChannel::errorEnvelopeRoundTrip()
{
    const auto bytes = StandardMethodCodec::encodeErrorEnvelope(
        QStringLiteral("E1"), QStringLiteral("bad"), QVariantMap { { QStringLiteral("k"), true } });
    const auto r = StandardMethodCodec::decodeEnvelope(bytes);
    QVERIFY(r.isError());
    QCOMPARE(r.errorCode, QStringLiteral("E1"));
    QCOMPARE(r.errorMessage, QStringLiteral("bad"));
    QCOMPARE(r.errorDetails.toMap().value(QStringLiteral("k")).toBool(), true);
}

void TestMethodChannel::codecCarriesNestedValues()
{
    // Covers a non-ASCII string, a false bool, an integer past 32 bits (2^40 = 1099511627776), a
    // double, a mixed list and a nested map.
    const QVariantMap args { { QStringLiteral("s"), QStringLiteral("é") }, { QStringLiteral("b"), false },
        { QStringLiteral("i"), qint64(1) << 40 }, { QStringLiteral("d"), 2.5 },
        { QStringLiteral("l"), QVariantList { 1, QStringLiteral("two") } },
        { QStringLiteral("m"), QVariantMap { { QStringLiteral("n"), 7 } } } };
    const auto call
        = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall({ QStringLiteral("m"), args }));
    // The decoded call tests false when the bytes do not form a call.
    QVERIFY(call);
    const auto m = call->arguments.toMap();
    QCOMPARE(m.value(QStringLiteral("s")).toString(), QStringLiteral("é"));
    QCOMPARE(m.value(QStringLiteral("b")).toBool(), false);
    QCOMPARE(m.value(QStringLiteral("i")).toLongLong(), qint64(1) << 40);
    QCOMPARE(m.value(QStringLiteral("d")).toDouble(), 2.5);
    QCOMPARE(m.value(QStringLiteral("l")).toList().at(1).toString(), QStringLiteral("two"));
    QCOMPARE(m.value(QStringLiteral("m")).toMap().value(QStringLiteral("n")).toInt(), 7);
}

void TestMethodChannel::malformedBytesDecodeSafely()
{
    // None of these byte strings forms a valid call: decoding it as a call gives nothing, and
    // decoding it as an envelope gives an error result rather than a value.
    for (const QByteArray& junk :
        { QByteArray("\xff\x00\x13", 3), QByteArray("not cbor"), QByteArray("\x82\x05", 2) }) {
        QVERIFY(!StandardMethodCodec::decodeMethodCall(junk));
        QVERIFY(StandardMethodCodec::decodeEnvelope(junk).isError());
    }
}

void TestMethodChannel::replacedChannelKeepsNewHandler()
{
    // A bridge replaced by a new one: the new channel is made before the old
    // one is destroyed, and the old one's end must not take the new handler.
    Pair p;
    auto oldSide = std::make_unique<MethodChannel>(&p.host, QStringLiteral("c"));
    // Both channels share the name "c" on the same host messenger, so the second registration
    // takes over from the first.
    oldSide->setMethodCallHandler([](const MethodCall&, const MethodResponder& r) { r.success(1); });
    MethodChannel newSide(&p.host, QStringLiteral("c"));
    newSide.setMethodCallHandler([](const MethodCall&, const MethodResponder& r) { r.success(2); });
    // The old bridge's destructor stops handling before its channel goes.
    oldSide->setMethodCallHandler({});
    oldSide.reset();
    MethodChannel appSide(&p.app, QStringLiteral("c"));
    std::optional<MethodResult> got;
    appSide.invokeMethod(QStringLiteral("m"), {}, [&](const MethodResult& r) { got = r; });
    const auto res = waitFor(got);
    QVERIFY(res.isSuccess());
    // The reply of 2 shows the newer handler is still the one registered.
    QCOMPARE(res.value.toInt(), 2);

    // The channel that owns the handler can still stop it.
    newSide.setMethodCallHandler({});
    // The slot is emptied so waitFor waits for the second reply instead of returning the first.
    got.reset();
    appSide.invokeMethod(QStringLiteral("m"), {}, [&](const MethodResult& r) { got = r; });
    QVERIFY(waitFor(got).isNotImplemented());
}

void TestMethodChannel::goneMessengerAnswersLater()
{
    auto messenger = std::make_unique<BinaryMessenger>();
    MethodChannel ch(messenger.get(), QStringLiteral("c"));
    // The messenger is destroyed while the channel still refers to it.
    messenger.reset();
    std::optional<MethodResult> got;
    ch.invokeMethod(QStringLiteral("x"), {}, [&](const MethodResult& r) { got = r; });
    QVERIFY(!got); // never answered from inside invokeMethod
    QVERIFY(waitFor(got).isNotImplemented());
}

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "test_method_channel.moc"
