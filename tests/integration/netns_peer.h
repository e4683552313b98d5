#pragma once
// Moved to the test-support library; this name stays until every user includes "support/netns.h".
#include "support/netns.h"
using flurbeam::test::netnsScript;
using Peer = flurbeam::test::NamespacePeer;
