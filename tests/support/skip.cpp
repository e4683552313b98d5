#include "support/skip.h"

#include <QByteArrayList>
#include <QMetaMethod>
#include <QTest>

#include <cstdio>
#include <vector>

namespace flurbeam::test {

int qExecSkipping(QObject* test, int argc, char** argv, const QStringList& cannotRun, const QString& why)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return QTest::qExec(test, argc, argv);
    static const QStringList fixtures { "initTestCase", "cleanupTestCase", "init", "cleanup" };
    QByteArrayList names;
    const QMetaObject* meta = test->metaObject();
    for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
        const QMetaMethod method = meta->method(m);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0 || fixtures.contains(name) || name.endsWith(QLatin1String("_data"))
            || cannotRun.contains(name))
            continue;
        names.append(method.name());
    }
    std::vector<char*> args(argv, argv + argc);
    for (QByteArray& n : names)
        args.push_back(n.data());
    const int rc = QTest::qExec(test, int(args.size()), args.data());
    if (rc != 0)
        return rc;
    return skipTest(cannotRun.join(QStringLiteral(", ")) + QStringLiteral(": ") + why);
}

} // namespace flurbeam::test
