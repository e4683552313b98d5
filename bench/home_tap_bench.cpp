// From a tap on a device card to the receiver's first progress report,
// through the real GUI: two real flurbeam programs in two network namespaces
// (scripts/netns.sh; needs root), each under its own Xvfb. B waits in receive
// mode; each run starts A with a 64 KiB file, waits until B's card has
// settled, clicks it with a real X event and polls B's UI probe until B's
// transfer screen shows progress. Prints the median of the runs beside the
// headless figure (bench_discovery_latency: the send call -> the receiver's
// first progress, 7 ms). Asserts nothing.
//   <build>/bench/home_tap_bench [RUNS]   (default 20)
#include "real_program_bench.h"
#include "support/gui_driver.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace flurbeam::test;

namespace {

constexpr double kHeadlessMs = 7.0;
const QMap<QString, QString> kAnsweredRating { { QStringLiteral("flurbeam_has_rated_app"), QStringLiteral("true") } };
const QString kCard = QStringLiteral("deviceList/deviceName_Bravo");

bool backHome(GuiProgram& p)
{
    if (p.gui().find(QStringLiteral("transferScreen")).visible) {
        if (!p.gui().click(QStringLiteral("transferScreen/closeButton"), 60000))
            return false;
    }
    return bool(p.gui().waitFor(QStringLiteral("homeScreen"), 60000,
        [&p](const ProbeItem&) { return p.gui().showsScreen(QStringLiteral("homeScreen")); }));
}

bool advertising(const ProbeItem& home)
{
    return home.props.value(QStringLiteral("advertising")).toBool();
}

// B in receive mode, tapping RECEIVE when it is not (closing a batch ends it).
bool receiving(GuiProgram& b)
{
    const QStringList props { QStringLiteral("advertising") };
    if (!advertising(b.gui().find(QStringLiteral("homeScreen"), props))
        && !b.gui().click(QStringLiteral("homeScreen/receiveButton"), 60000))
        return false;
    return b.gui().waitFor(QStringLiteral("homeScreen"), 60000, advertising, props)
        && b.gui().waitSettled(QStringLiteral("homeScreen/receiveCard"), 60000);
}

// B's transfer screen shows bytes arriving (or the file already complete).
bool showsProgress(GuiDriver& b)
{
    const ProbeItem s = b.find(QStringLiteral("transferScreen"),
        { QStringLiteral("model.summary.ringValue"), QStringLiteral("model.completedCount") });
    return s.visible
        && (s.props.value(QStringLiteral("model.summary.ringValue")).toDouble() > 0
            || s.props.value(QStringLiteral("model.completedCount")).toInt() > 0);
}

int runBench(int runs)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("payload.bin"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(64 * 1024, 'p')) != 64 * 1024)
            return 1;
    }
    GuiProgram a, b;
    if (!b.start({ .name = QStringLiteral("b"),
            .netns = qEnvironmentVariable("FLURBEAM_NETNS_B"),
            .displayName = QStringLiteral("Bravo"),
            .preferences = kAnsweredRating })) {
        std::fprintf(stderr, "B: %s\n", qPrintable(b.error()));
        return 1;
    }
    std::vector<double> ms;
    int failures = 0;
    bool started = false;
    for (int i = 0; i < runs; ++i) {
        if (!backHome(b) || !receiving(b)) {
            std::fprintf(stderr, "run %d: B is not receiving\n%s\n", i, b.output().right(2000).constData());
            return 1;
        }
        const bool up = started ? a.restart({ file })
                                : a.start({ .name = QStringLiteral("a"),
                                    .netns = qEnvironmentVariable("FLURBEAM_NETNS_A"),
                                    .args = { file },
                                    .displayName = QStringLiteral("Alpha"),
                                    .preferences = kAnsweredRating });
        started = true;
        const auto card = up ? a.gui().scrollIntoView(kCard, 60000) : std::nullopt;
        if (!card) {
            ++failures;
            std::fprintf(stderr, "run %d: no card of B on A\n", i);
            continue;
        }
        a.gui().moveTo(card->centre());
        a.gui().press();
        QElapsedTimer clock;
        a.gui().release();
        clock.start();
        bool seen = false;
        while (!seen && clock.elapsed() < 30000)
            seen = showsProgress(b.gui());
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        if (!seen) {
            ++failures;
            std::fprintf(stderr, "run %d: B showed no progress\n", i);
            continue;
        }
        ms.push_back(elapsed);
        std::printf("run %2d: %.1f ms\n", i, elapsed);
        std::fflush(stdout);
        // Both back home for the next run.
        a.gui().waitFor(QStringLiteral("transferScreen"), 60000,
            [](const ProbeItem& s) { return s.props.value(QStringLiteral("model.complete")).toBool(); },
            { QStringLiteral("model.complete") });
        backHome(a);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("tap on a device card -> receiver's first progress, real GUI (X click on A, B's screen), 64 KiB, "
                "%d runs (%d failed)\n",
        runs, failures);
    if (!ms.empty())
        std::printf("  median %.1f ms (best %.1f, worst %.1f); headless (send call -> first progress): %.0f ms\n",
            ms[ms.size() / 2], ms.front(), ms.back(), kHeadlessMs);
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int rc = enterRealProgramBench(argc, argv); rc >= 0)
        return rc;
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    return runBench(runs);
}
