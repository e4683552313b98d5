// A headless runner for the radio tests: it creates the direct_p2p bridge on a
// messenger pair, as the host window does, and drives the channel from the
// application module's side. The radio platform comes from the arguments
// ("--radio-medium=FOLDER", "--radio-node=NAME", "--radio-address=IPV4").
//
//   radio_node [radio options] host --port=P   start the hotspot, print what
//                                              comes back, run until "stop" on stdin
//   radio_node [radio options] join            scan, join the first peer found,
//                                              exit 0 when the join succeeded
//
// Every event and reply is printed as one JSON line.
#include "radio_channel_driver.h"
#include "radio_test_support.h"

#include "engine/binary_messenger.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace flurbeam;

namespace {

void emitLine(const QJsonObject& o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // As the runner does, Qt sees only the program name: the radio options
    // must be found on the process's own command line.
    int qtArgc = 1;
    QCoreApplication qtApp(qtArgc, argv);
    QStringList roleArgs;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (!a.startsWith(QLatin1String("--radio-")))
            roleArgs.append(a);
    }
    const QString role = roleArgs.value(0);
    if (role != QLatin1String("host") && role != QLatin1String("join")) {
        std::fprintf(
            stderr, "usage: radio_node [--radio-medium=F --radio-node=N --radio-address=A] host --port=P | join\n");
        return 64;
    }
    int port = flurbeam::direct_p2p::kDefaultPort;
    for (const QString& a : roleArgs) {
        if (a.startsWith(QLatin1String("--port=")))
            port = a.mid(7).toInt();
    }

    BinaryMessenger hostEnd, appEnd;
    BinaryMessenger::link(&hostEnd, &appEnd);
    radiotest::DrainWindow window;
    auto bridge = std::make_unique<DirectP2pBridge>(&hostEnd, &window);
    window.bridge = bridge.get();
    int exitCode = 0;
    auto finish = [&](int code) {
        exitCode = code;
        window.bridge = nullptr;
        bridge.reset();
        qtApp.exit(code);
    };

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        emitLine({ { "kind", "timeout" } });
        finish(2);
    });

    radiotest::RadioChannelDriver driver(&appEnd, role, port, emitLine, [&](int code) { finish(code); });
    std::unique_ptr<QSocketNotifier> stdinWatch;
    if (role == QLatin1String("host")) {
        stdinWatch = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinWatch.get(), &QSocketNotifier::activated, [&] {
            char buf[64];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0 || QByteArray(buf, int(n)).contains("stop")) {
                stdinWatch->setEnabled(false);
                finish(0);
            }
        });
        deadline.start(120000);
    } else {
        deadline.start(60000);
    }
    driver.start();
    const int rc = qtApp.exec();
    bridge.reset();
    return rc != 0 ? rc : exitCode;
}
