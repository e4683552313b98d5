#pragma once
// Moved to the test-support library; this name stays until every user includes "support/xvfb.h".
#include "support/xvfb.h"
