#pragma once

// The direct_p2p channel between the application module (DirectP2pService)
// and the runner (DirectP2pBridge): its name, the methods the module calls,
// the events the runner sends, and the keys of their argument maps. Both
// ends and the test drivers spell the wire through these names only.
#include "engine/contracts/network_ports.h"

#include <QLatin1String>

namespace flurbeam::direct_p2p {

inline constexpr QLatin1String kChannel("com.orbalindrexia.flurbeam/direct_p2p");

// The port a call or an event means when it carries none.
inline constexpr int kDefaultPort = kHttpPort;

// Calls from the module to the runner.
namespace method {
inline constexpr QLatin1String kGetDirectStatus("getDirectStatus");
inline constexpr QLatin1String kStartWifiDirectAdvertising("startWifiDirectAdvertising");
inline constexpr QLatin1String kStopWifiDirectAdvertising("stopWifiDirectAdvertising");
inline constexpr QLatin1String kStartWifiDirectDiscovery("startWifiDirectDiscovery");
inline constexpr QLatin1String kSetWifiDirectDiscoveryPace("setWifiDirectDiscoveryPace");
inline constexpr QLatin1String kStopWifiDirectDiscovery("stopWifiDirectDiscovery");
inline constexpr QLatin1String kConnectWifiDirectPeer("connectWifiDirectPeer");
inline constexpr QLatin1String kDisconnectWifiDirect("disconnectWifiDirect");
// Answered "false" by this runner: the LAN services are found by UDP discovery.
inline constexpr QLatin1String kStartNsdAdvertising("startNsdAdvertising");
inline constexpr QLatin1String kStopNsdAdvertising("stopNsdAdvertising");
inline constexpr QLatin1String kStartNsdDiscovery("startNsdDiscovery");
inline constexpr QLatin1String kStopNsdDiscovery("stopNsdDiscovery");
} // namespace method

// Calls from the runner to the module.
namespace event {
inline constexpr QLatin1String kWifiDirectDeviceFound("onWifiDirectDeviceFound");
inline constexpr QLatin1String kDirectHotspotReady("onDirectHotspotReady");
inline constexpr QLatin1String kDirectConnectionChanged("onDirectConnectionChanged");
inline constexpr QLatin1String kNsdDeviceFound("onNsdDeviceFound");
inline constexpr QLatin1String kNsdDeviceLost("onNsdDeviceLost");
inline constexpr QLatin1String kWifiStateChanged("onWifiStateChanged");
} // namespace event

// Keys of the argument, reply and event maps.
namespace key {
// startWifiDirectAdvertising; onWifiDirectDeviceFound; onNsdDeviceFound
inline constexpr QLatin1String kId("id");
inline constexpr QLatin1String kName("name");
inline constexpr QLatin1String kPort("port");
inline constexpr QLatin1String kAirToken("airToken");
inline constexpr QLatin1String kDeviceType("deviceType");
inline constexpr QLatin1String kIp("ip");
// startWifiDirectDiscovery, setWifiDirectDiscoveryPace
inline constexpr QLatin1String kIsPassive("isPassive");
// connectWifiDirectPeer; getDirectStatus; onDirectHotspotReady; onDirectConnectionChanged
inline constexpr QLatin1String kSsid("ssid");
inline constexpr QLatin1String kPassphrase("passphrase");
inline constexpr QLatin1String kGoIp("goIp");
inline constexpr QLatin1String kDeviceAddress("deviceAddress");
// getDirectStatus
inline constexpr QLatin1String kSupported("supported");
inline constexpr QLatin1String kWifiEnabled("wifiEnabled");
inline constexpr QLatin1String kBluetoothEnabled("bluetoothEnabled");
inline constexpr QLatin1String kIsGroupActive("isGroupActive");
inline constexpr QLatin1String kHasPermission("hasPermission");
inline constexpr QLatin1String kLocationEnabled("locationEnabled");
inline constexpr QLatin1String kHasBlePermission("hasBlePermission");
// replies of startWifiDirectAdvertising, connectWifiDirectPeer
inline constexpr QLatin1String kSuccess("success");
inline constexpr QLatin1String kError("error");
// onDirectConnectionChanged (onWifiStateChanged carries a bare bool)
inline constexpr QLatin1String kConnected("connected");
// onWifiDirectDeviceFound
inline constexpr QLatin1String kP2pSsid("p2pSsid");
inline constexpr QLatin1String kP2pPassphrase("p2pPassphrase");
inline constexpr QLatin1String kP2pGoIp("p2pGoIp");
inline constexpr QLatin1String kP2pDeviceAddress("p2pDeviceAddress");
} // namespace key

} // namespace flurbeam::direct_p2p
