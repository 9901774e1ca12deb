// The run sequence: prepares the host for each module, runs the run queue and
// shuts down.
#pragma once

#include <stdint.h>

int runHost();
