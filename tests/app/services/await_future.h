#pragma once
// Moved to the test-support library; this name stays until every user includes "support/await_future.h".
#include "support/await_future.h"
using flurbeam::test::awaitFuture;
