#pragma once

// Root ignores file permissions: what makes a folder read-only for it is a
// read-only bind mount. The mounts live in a mount namespace of the test's
// own, entered in main() before any thread starts, and go with the process.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

namespace flurbeam::test {

// Enters a mount namespace whose mounts reach no other process; false
// without the right to (not root).
inline bool enterPrivateMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The folder mounted read-only over itself while this lives.
class ReadOnlyBind {
public:
    explicit ReadOnlyBind(const QString& folder)
        : _path(QFile::encodeName(folder))
    {
        _mounted = ::mount(_path.constData(), _path.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (_mounted && ::mount(nullptr, _path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(_path.constData(), MNT_DETACH);
            _mounted = false;
        }
    }
    ~ReadOnlyBind()
    {
        if (_mounted)
            ::umount2(_path.constData(), MNT_DETACH);
    }
    ReadOnlyBind(const ReadOnlyBind&) = delete;
    ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;

    bool isMounted() const { return _mounted; }

private:
    QByteArray _path;
    bool _mounted = false;
};

} // namespace flurbeam::test
