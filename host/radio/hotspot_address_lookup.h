#pragma once

#include "host/platform/radio_platform.h"

#include <QByteArray>
#include <QUuid>

namespace flurbeam {

// This device's address on its own hotspot: the first usable address of an up
// hotspot adapter (a "Local Area Connection*" name, or a "Wi-Fi Direct" or
// "hosted network" description), else the last 192.168.137.x address seen on
// another up adapter, else empty.
QByteArray FindHotspotLocalIp(const QList<platform::AdapterInfo>& adapters);

// The group owner's address as seen from the joined interface: its first real
// gateway, else a.b.c.1 of its last usable address; empty when the interface is
// not up or has no address.
QByteArray FindGroupOwnerIp(const QList<platform::AdapterInfo>& adapters, const QUuid& iface);

} // namespace flurbeam
