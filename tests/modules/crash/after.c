// Runs after a chain of crashing modules: the previous module's exit code is
// the kind of its crash and its crash mark the signal.
#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  ruqDebugTraceLine("crash_after: runs after the crashes");
  RUQ_CHECK_EQ(ruqDeviceGetInt(RUQ_DEVICE_PROP_EXIT_CODE), AFTER_EXIT);
  RUQ_CHECK_EQ(ruqDeviceGetInt(RUQ_DEVICE_PROP_PREVIOUS_CRASH), AFTER_MARK);
  int failed = ruqTestExit();
  return failed ? 100 + failed : 9;
}
