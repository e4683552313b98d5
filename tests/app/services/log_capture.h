#pragma once
// Moved to the test-support library; this name stays until every user includes "support/log_capture.h".
#include "support/log_capture.h"
using flurbeam::test::LogCapture;
