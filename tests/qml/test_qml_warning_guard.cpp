// The guard every qml and render test links (support/qml_warning_guard.cpp):
// a QML fault in a warning fails the test function that caused it, while an
// ordinary log line does not. Each case runs a small component in a child run
// of this program and reads its result.
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

namespace {
const char* const kChildQml = "FLURBEAM_GUARD_CHILD_QML";
}

// What the child run does: make the component it is given.
class GuardChild : public QObject {
    Q_OBJECT
private slots:
    void makeComponent()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(qgetenv(kChildQml), QUrl(QStringLiteral("file:///guard/Case.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }
};

class TestQmlWarningGuard : public QObject {
    Q_OBJECT
private slots:
    void faultFailsItsFunction_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QByteArray>("failure"); // empty: the run passes
        QTest::newRow("undefined assigned to an int")
            << QByteArray("import QtQuick\nItem { property int n: undefined }") << QByteArray("Unable to assign");
        QTest::newRow("property of null")
            << QByteArray("import QtQuick\nItem { property var other: null; property int n: other.y }")
            << QByteArray("TypeError");
        QTest::newRow("binding loop") << QByteArray("import QtQuick\nItem { property int a: b; property int b: a + 1 }")
                                      << QByteArray("Binding loop");
        QTest::newRow("a log line") << QByteArray("import QtQuick\nItem { Component.onCompleted: console.log(\"hi\") }")
                                    << QByteArray();
    }
    void faultFailsItsFunction()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QByteArray, failure);
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildQml), QString::fromUtf8(qml));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAll();
        QCOMPARE(child.exitCode() != 0, !failure.isEmpty());
        if (!failure.isEmpty())
            QVERIFY2(out.contains("FAIL!  : GuardChild::makeComponent() QML warning: ") && out.contains(failure),
                out.constData());
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildQml)) {
        GuardChild child;
        return QTest::qExec(&child, argc, argv);
    }
    TestQmlWarningGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_qml_warning_guard.moc"
