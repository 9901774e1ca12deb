#include "startup/run.h"

int runHost() { return 1; }
