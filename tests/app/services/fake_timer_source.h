#pragma once
// Moved to the test-support library; this name stays until every user includes "support/fake_timer_source.h".
#include "support/fake_timer_source.h"
using flurbeam::test::FakeTimerSource;
