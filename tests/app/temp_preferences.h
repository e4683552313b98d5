#pragma once
// Moved to the test-support library; this name stays until every user includes "support/temp_preferences.h".
#include "support/temp_preferences.h"
