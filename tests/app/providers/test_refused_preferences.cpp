// A preference that the store refuses to save (its folder read-only) is not
// saved later either: the next save that succeeds, of another preference,
// leaves the refused one as it was stored, and a fresh start reads that.
#include "config/preferences.h"
#include "providers/device_provider.h"
#include "providers/locale_provider.h"
#include "screens/home/flows/portal_drag_flow.h"
#include "services/desktop/paired_devices_service.h"
#include "services/rating/rating_service.h"

#include "support/mount_namespace.h"
#include "support/temp_preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace flurbeam;

namespace {
bool ownMountNamespace = false;

// The [General] lines of the store's file as written, key to raw value.
QMap<QString, QString> storedLines(const QString& file)
{
    QMap<QString, QString> lines;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const qsizetype eq = raw.indexOf('=');
        if (eq > 0)
            lines.insert(QString::fromUtf8(raw.left(eq)), QString::fromUtf8(raw.mid(eq + 1)));
    }
    return lines;
}

// The store's folder read-only while this lives: a read-only bind mount for
// root, whom permissions do not stop; the permissions otherwise.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder)
        : _folder(QFile::encodeName(folder))
    {
        if (::geteuid() == 0) {
            if (ownMountNamespace)
                _bind.emplace(folder);
        } else {
            _chmod = ::chmod(_folder.constData(), 0555) == 0;
        }
    }
    ~ReadOnlyFolder()
    {
        if (_chmod)
            ::chmod(_folder.constData(), 0755);
    }
    bool isReadOnly() const { return _chmod || (_bind && _bind->isMounted()); }

private:
    QByteArray _folder;
    std::optional<test::ReadOnlyBind> _bind;
    bool _chmod = false;
};

using Write = std::function<void()>;
} // namespace

Q_DECLARE_METATYPE(Write)

class TestRefusedPreferences : public QObject {
    Q_OBJECT
private slots:
    void refusedValueStaysOutOfTheStore_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Write>("write");
        QTest::newRow("language") << LocaleProvider::kLanguageKey
                                  << Write([] { QVERIFY(!LocaleProvider().setLanguage(QStringLiteral("es"))); });
        QTest::newRow("dark mode") << LocaleProvider::kDarkModeKey
                                   << Write([] { LocaleProvider().toggleDarkMode(true); });
        QTest::newRow("display name") << DeviceProvider::kDisplayNameKey
                                      << Write([] { DeviceProvider().updateDisplayName(QStringLiteral("Refused")); });
        QTest::newRow("paired devices") << PairedDevicesService::kStorageKey << Write([] {
            PairedDevicesService().pairDevice(
                QStringLiteral("refused1"), QStringLiteral("Refused"), QStringLiteral("linux"));
        });
        QTest::newRow("rated") << RatingService::hasRatedKey << Write([] { QVERIFY(!RatingService::markRated()); });
        QTest::newRow("edge portal hint")
            << PortalDragFlow::kHintPreference << Write([] { PortalDragFlow(nullptr).dismissHint(); });
    }
    void refusedValueStaysOutOfTheStore()
    {
        QFETCH(QString, key);
        QFETCH(Write, write);
        test::TempPreferences prefs;
        // What was stored before: French, light, a name, one pairing, not rated, hint not used.
        const QVariantMap stored { { LocaleProvider::kLanguageKey, QStringLiteral("fr") },
            { LocaleProvider::kDarkModeKey, false }, { DeviceProvider::kDisplayNameKey, QStringLiteral("Kept") },
            { PairedDevicesService::kStorageKey,
                QStringLiteral(R"([{"id":"kept0001","name":"Kept","deviceType":"linux","pairedAtMs":5}])") },
            { RatingService::hasRatedKey, false }, { PortalDragFlow::kHintPreference, false } };
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QVERIFY(Preferences::store(it.key(), it.value()));
        const QString before = storedLines(prefs.file()).value(key);
        QVERIFY(!before.isEmpty());
        {
            ReadOnlyFolder readOnly(prefs.path() + QStringLiteral("/Flurbeam"));
            if (!readOnly.isReadOnly())
                QSKIP("root, and no mount namespace of its own to make a folder read-only in");
            write();
            if (QTest::currentTestFailed())
                return;
        }
        // Writable again: another preference is saved.
        QVERIFY(Preferences::store(QStringLiteral("another_preference"), 1));
        const QMap<QString, QString> after = storedLines(prefs.file());
        QCOMPARE(after.value(QStringLiteral("another_preference")), QStringLiteral("1"));
        QCOMPARE(after.value(key), before);
        // Readers in this process see the stored value too.
        QCOMPARE(Preferences::open()->value(key).toString(), stored.value(key).toString());
    }

    // The case as the user meets it: Spanish refused, dark mode saved, the next start French.
    void refusedLanguageIsNotTheNextStartsLanguage()
    {
        test::TempPreferences prefs;
        const auto system = [] { return QStringList { QStringLiteral("en") }; };
        {
            LocaleProvider locale(system);
            QVERIFY(locale.setLanguage(QStringLiteral("fr")));
            {
                ReadOnlyFolder readOnly(prefs.path() + QStringLiteral("/Flurbeam"));
                if (!readOnly.isReadOnly())
                    QSKIP("root, and no mount namespace of its own to make a folder read-only in");
                QVERIFY(!locale.setLanguage(QStringLiteral("es")));
                QCOMPARE(locale.currentCode(), QStringLiteral("fr"));
            }
            locale.toggleDarkMode(true);
        }
        QCOMPARE(storedLines(prefs.file()).value(LocaleProvider::kLanguageKey), QStringLiteral("fr"));
        QCOMPARE(storedLines(prefs.file()).value(LocaleProvider::kDarkModeKey), QStringLiteral("true"));
        LocaleProvider nextStart(system);
        QCOMPARE(nextStart.currentCode(), QStringLiteral("fr"));
        QVERIFY(nextStart.isDarkMode());
    }
};

int main(int argc, char** argv)
{
    // Before any thread starts, so that every thread sees the same mounts.
    ownMountNamespace = ::geteuid() == 0 && test::enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestRefusedPreferences tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_refused_preferences.moc"
