/*
 * Tests how NetworkInfoService's static functions pick LAN adapters: whether a name and address
 * pair counts, how adapters are grouped and ordered, which broadcast targets are derived, and how
 * the platform listing is cached. Most tests swap in a lambda for the platform listing, and some
 * also swap in one for the clock, through setPlatformForTesting, so results do not depend on the
 * machine. Each data-driven test pairs a _data table with a function that fetches its columns by
 * name. Only the last test reads the real platform listing.
 */
#include "services/nearby/network_info_service.h"

#include <QTest>

using namespace flurbeam;

using Ifaces = QList<NetworkInterfaceInfo>;
// The list type must be registered as a metatype so addColumn and QFETCH can carry it through the
// data table.
Q_DECLARE_METATYPE(Ifaces)

class TestNetworkInfoService : public QObject {
    Q_OBJECT
private slots:
    // QTest calls cleanup after every test function; it hands setPlatformForTesting an empty
    // value, replacing hooks whose lambdas capture locals of a test that has already returned.
    void cleanup() { NetworkInfoService::setPlatformForTesting({}); }
    void validity_data();
    void validity();
    void selection_data();
    void selection();
    void broadcastTargets();
    void listingIsCachedForThreeSeconds();
    void listingErrorIsCachedAsEmpty();
    void platformListingHasOnlyIpv4();
};

void TestNetworkInfoService::validity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("wi-fi private") << "Wi-Fi"
                                   << "192.168.1.23" << true;
    QTest::newRow("hotspot adapter") << "Local Area Connection* 10"
                                     << "192.168.137.1" << true;
    QTest::newRow("other name, private") << "Bluetooth Network Connection"
                                         << "192.168.44.5" << true;
    QTest::newRow("other name, 172.16") << "Bluetooth Network Connection"
                                        << "172.16.0.1" << true;
    QTest::newRow("other name, 172.32") << "Bluetooth Network Connection"
                                        << "172.32.0.1" << false;
    QTest::newRow("cgnat on primary") << "Ethernet"
                                      << "100.70.1.2" << true;
    QTest::newRow("cgnat on other") << "Bluetooth Network Connection"
                                    << "100.70.1.2" << false;
    QTest::newRow("cgnat on hotspot name") << "ap0"
                                           << "100.70.1.2" << false;
    QTest::newRow("public on primary") << "eth1"
                                       << "203.0.113.7" << true;
    QTest::newRow("public on other") << "Bluetooth Network Connection"
                                     << "203.0.113.7" << false;
    QTest::newRow("public on hotspot name") << "swlan0"
                                            << "203.0.113.7" << true;
    QTest::newRow("wsl switch") << "vEthernet (WSL)"
                                << "172.20.0.1" << false;
    QTest::newRow("tailscale") << "Tailscale"
                               << "100.101.102.103" << false;
    QTest::newRow("tun0") << "tun0"
                          << "10.8.0.2" << false;
    QTest::newRow("lo") << "lo"
                        << "10.0.0.1" << false;
    QTest::newRow("utun3") << "utun3"
                           << "10.0.0.1" << false;
    QTest::newRow("ppp0") << "ppp0"
                          << "10.0.0.1" << false;
    QTest::newRow("wg1") << "wg1"
                         << "10.0.0.1" << false;
    QTest::newRow("tap-windows adapter") << "TAP-Windows Adapter V9"
                                         << "10.0.0.1" << false;
    QTest::newRow("wlo1") << "wlo1"
                          << "192.168.0.4" << true;
    // "tunnel0" and "veth0" are expected to pass, so the name matching cannot be a bare "tun" or
    // "veth" prefix test.
    QTest::newRow("tunnel0 is no tun") << "tunnel0"
                                       << "10.0.0.1" << true;
    QTest::newRow("veth is private other") << "veth0"
                                           << "10.77.0.1" << true;
    QTest::newRow("docker0") << "docker0"
                             << "172.17.0.1" << false;
    QTest::newRow("bridge") << "br-1234abcd"
                            << "172.18.0.1" << false;
    QTest::newRow("virbr0") << "virbr0"
                            << "192.168.122.1" << false;
    QTest::newRow("cellular token") << "rmnet_data0"
                                    << "10.1.2.3" << false;
    // A name carrying both a wlan token and an ims token fails, so the ims match takes precedence.
    QTest::newRow("ims wins over wlan") << "wlan-ims"
                                        << "192.168.1.2" << false;
    // With a name such as eth0, the loopback, link-local, unspecified and empty addresses fail on
    // the address alone.
    QTest::newRow("loopback address") << "eth0"
                                      << "127.0.0.1" << false;
    QTest::newRow("link-local") << "eth0"
                                << "169.254.3.4" << false;
    QTest::newRow("unspecified") << "eth0"
                                 << "0.0.0.0" << false;
    QTest::newRow("empty") << "eth0"
                           << "" << false;
    // A non-numeric octet after 172 fails instead of being read as a private range.
    QTest::newRow("172 with a non-number") << "Bluetooth"
                                           << "172.x.0.1" << false;
}

void TestNetworkInfoService::validity()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QTEST(NetworkInfoService::isValidLanInterface(name, address), "valid");
}

void TestNetworkInfoService::selection_data()
{
    QTest::addColumn<Ifaces>("platform");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("addresses");

    // The input order and the numbers are shuffled here, yet the output is Wi-Fi, then the
    // hotspot-style adapter, then the rest.
    QTest::newRow("groups A, B, C whatever the platform order")
        << Ifaces { { "Bluetooth Network Connection", 4, { "192.168.44.5" } },
               { "Local Area Connection* 10", 3, { "192.168.137.1" } }, { "Wi-Fi", 2, { "192.168.1.23" } } }
        << QStringList { "Wi-Fi", "Local Area Connection* 10", "Bluetooth Network Connection" }
        << QStringList { "192.168.1.23", "192.168.137.1", "192.168.44.5" };
    QTest::newRow("platform order kept inside a group")
        << Ifaces { { "wlan0", 3, { "192.168.1.5" } }, { "eth0", 2, { "10.0.0.5" } } }
        << QStringList { "wlan0", "eth0" } << QStringList { "192.168.1.5", "10.0.0.5" };
    // One rejected address does not drop the adapter; only the accepted address shows up in the
    // address list.
    QTest::newRow("second address keeps the adapter in") << Ifaces { { "eth0", 2, { "169.254.3.4", "192.168.1.9" } } }
                                                         << QStringList { "eth0" } << QStringList { "192.168.1.9" };
    QTest::newRow("shared address given once")
        << Ifaces { { "eth0", 2, { "192.168.1.9" } }, { "wlan0", 3, { "192.168.1.9", "10.0.0.2" } } }
        << QStringList { "eth0", "wlan0" } << QStringList { "192.168.1.9", "10.0.0.2" };
    QTest::newRow("virtual and loopback adapters left out") << Ifaces { { "lo", 1, { "127.0.0.1" } },
        { "docker0", 5, { "172.17.0.1" } }, { "tun0", 6, { "10.8.0.2" } }, { "eth0", 2, { "192.168.1.4" } } }
                                                            << QStringList { "eth0" } << QStringList { "192.168.1.4" };
    QTest::newRow("nothing valid") << Ifaces { { "lo", 1, { "127.0.0.1" } } } << QStringList {} << QStringList {};
    // The name matches both a hotspot token and a primary token and is sorted after eth0, so the
    // hotspot group wins.
    QTest::newRow("a hotspot name that is also a primary name is a hotspot")
        << Ifaces { { "softap wlan1", 3, { "192.168.43.1" } }, { "eth0", 2, { "10.0.0.1" } } }
        << QStringList { "eth0", "softap wlan1" } << QStringList { "10.0.0.1", "192.168.43.1" };
    QTest::newRow("an adapter listed twice counts once")
        << Ifaces { { "eth0", 2, { "192.168.1.4" } }, { "eth0", 2, { "192.168.1.4" } } } << QStringList { "eth0" }
        << QStringList { "192.168.1.4" };
}

void TestNetworkInfoService::selection()
{
    QFETCH(Ifaces, platform);
    QFETCH(QStringList, names);
    // The same fixture is checked twice: once through the pure selection functions, then through
    // the public getters with the listing injected.
    const Ifaces chosen = NetworkInfoService::selectLanInterfaces(platform);
    QStringList chosenNames;
    for (const auto& i : chosen)
        chosenNames.append(i.name);
    QCOMPARE(chosenNames, names);
    QTEST(NetworkInfoService::lanAddressesOf(chosen), "addresses");

    NetworkInfoService::setPlatformForTesting([platform] { return platform; });
    // QTEST looks up the "addresses" column itself; the QFETCH below is needed only to build the
    // expected optional.
    QTEST(NetworkInfoService::getLocalIpAddresses(), "addresses");
    QFETCH(QStringList, addresses);
    // getLocalIpAddress gives the first selected address, or nullopt when none was selected.
    QCOMPARE(NetworkInfoService::getLocalIpAddress(),
        addresses.isEmpty() ? std::nullopt : std::optional<QString>(addresses.first()));
}

void TestNetworkInfoService::broadcastTargets()
{
    QCOMPARE(NetworkInfoService::broadcastAddressesFor({ "192.168.1.23", "10.0.0.5", "192.168.1.77" }),
        QStringList({ "255.255.255.255", "224.0.0.1", "224.0.0.167", "192.168.1.255", "10.0.0.255" }));
    QCOMPARE(
        NetworkInfoService::broadcastAddressesFor({}), QStringList({ "255.255.255.255", "224.0.0.1", "224.0.0.167" }));
    NetworkInfoService::setPlatformForTesting([] { return Ifaces { { "eth0", 2, { "10.77.0.1" } } }; });
    QCOMPARE(NetworkInfoService::getBroadcastAddresses().last(), QString("10.77.0.255"));
}

void TestNetworkInfoService::listingIsCachedForThreeSeconds()
{
    Ifaces platform { { "eth0", 2, { "192.168.1.4" } } };
    qint64 now = 1000;
    int listings = 0;
    NetworkInfoService::setPlatformForTesting(
        [&] {
            ++listings;
            return platform;
        },
        [&] { return now; });
    QCOMPARE(NetworkInfoService::getLanInterfaces().size(), 1);
    platform.append({ "wlan0", 3, { "192.168.2.4" } });
    now += 2999;
    QCOMPARE(NetworkInfoService::getLanInterfaces().size(), 1);
    QCOMPARE(listings, 1);
    QCOMPARE(NetworkInfoService::getLanInterfaces(true).size(), 2);
    platform.removeLast();
    // The listing shrank, but the cached two-adapter result from the forced listing is still
    // served.
    QCOMPARE(NetworkInfoService::getLanInterfaces().size(), 2);
    NetworkInfoService::invalidateInterfaceCache();
    QCOMPARE(NetworkInfoService::getLanInterfaces().size(), 1);
    platform.append({ "wlan0", 3, { "192.168.2.4" } });
    now += 3000;
    QCOMPARE(NetworkInfoService::getLanInterfaces().size(), 2);
    QCOMPARE(listings, 4);
}

void TestNetworkInfoService::listingErrorIsCachedAsEmpty()
{
    int listings = 0;
    NetworkInfoService::setPlatformForTesting(
        [&]() -> Ifaces {
            ++listings;
            throw std::runtime_error("adapter table busy");
        },
        [] { return qint64(5); });
    QVERIFY(NetworkInfoService::getLanInterfaces().isEmpty());
    QVERIFY(NetworkInfoService::getLocalIpAddresses().isEmpty());
    // The failure is stored as an empty result, so the second getter is served from the cache and
    // does not list again.
    QCOMPARE(listings, 1);
}

void TestNetworkInfoService::platformListingHasOnlyIpv4()
{
    // The real machine may list nothing, in which case the loop checks nothing; every listed
    // adapter has at least one address, and each address is a dotted quad with exactly three dots.
    for (const auto& iface : NetworkInfoService::listPlatformInterfaces()) {
        QVERIFY(!iface.addresses.isEmpty());
        for (const auto& a : iface.addresses)
            QCOMPARE(a.count('.'), 3);
    }
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication; the .moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestNetworkInfoService)
#include "test_network_info_service.moc"
