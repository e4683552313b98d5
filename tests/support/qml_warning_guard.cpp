// Linked into every QML, render and screen test (flurbeam_add_test): a QML
// fault in a warning (support/qml_warnings.h) fails the test function that
// caused it. QtTest puts its own message handler in place when the run starts
// and calls no earlier one while it logs, so this one goes in front of it at
// that moment: the link wraps QTest::qExec (--wrap), which runs qInit, puts
// the handler in place, then qRun and qCleanup as qExec itself does.
#include "support/qml_warnings.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
QtMessageHandler gQtTestHandler = nullptr;
// Faults seen where no test function could take them (another thread, or after the run).
std::atomic<int> gUnreported { 0 };

bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void guard(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // "Cannot create delegate" comes as information, the rest as warnings.
    if ((type == QtInfoMsg || type == QtWarningMsg || type == QtCriticalMsg) && flurbeam::test::isQmlFault(message)) {
        if (onMainThread() && QTest::currentTestFunction()) {
            const QByteArray text = "QML warning: " + message.toUtf8();
            QTest::qFail(text.constData(), context.file ? context.file : "", context.line);
        } else {
            std::fprintf(stderr, "QML warning outside a test function: %s\n", qPrintable(message));
            ++gUnreported;
        }
    }
    if (gQtTestHandler)
        gQtTestHandler(type, context, message);
}

void failOnLateFaults()
{
    if (gUnreported > 0)
        std::_Exit(1);
}
} // namespace

// Replaces the test main's call of QTest::qExec(QObject*, int, char**).
extern "C" int __wrap__ZN5QTest5qExecEP7QObjectiPPc(QObject* test, int argc, char** argv)
{
    QTest::qInit(test, argc, argv);
    gQtTestHandler = qInstallMessageHandler(guard);
    static const bool atExit = std::atexit(failOnLateFaults) == 0;
    Q_UNUSED(atExit);
    int rc = QTest::qRun();
    qInstallMessageHandler(gQtTestHandler);
    gQtTestHandler = nullptr;
    QTest::qCleanup();
    // From here on the default handler prints; a fault that no function took fails the run.
    gQtTestHandler = qInstallMessageHandler(guard);
    if (rc == 0 && gUnreported > 0)
        rc = 1;
    return rc;
}
