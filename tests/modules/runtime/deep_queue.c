// Queues itself once by a drive-less name and ends; the second run ends with
// a code of its own, so the exit status tells whether the queued run happened.
#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  if (ruqDeviceGetInt(RUQ_DEVICE_PROP_EXIT_CODE) == 0) {
    RUQ_CHECK_EQ(ruqDeviceExecPushNext("deep_queue", 0, 0), 0);
    ruqDebugTraceLine("deep_queue: first run queued the second");
    return ruqTestExit() ? 100 : 1;
  }
  ruqDebugTraceLine("deep_queue: second run");
  return ruqTestExit() ? 100 : 2;
}
