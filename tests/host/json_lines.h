#pragma once
// Moved to the test-support library; this name stays until every user includes "support/json_lines.h".
#include "support/json_lines.h"
using flurbeam::test::findLine;
using flurbeam::test::jsonLines;
