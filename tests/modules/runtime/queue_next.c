// Queues the modules that app.yve names ([runq] First, then Later) and ends:
// First runs next, Later after it.
#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  char path[RUQ_CONFIG_VALUE_SIZE];
  // Each push goes to the head of the queue: the later module first.
  if (ruqConfigGetString("runq", "Later", path) == 0) RUQ_CHECK_EQ(ruqDeviceExecPushNext(path, 0, 0), 0);
  RUQ_CHECK_EQ(ruqConfigGetString("runq", "First", path), 0);
  RUQ_CHECK_EQ(ruqDeviceExecPushNext(path, 0, 0), 0);
  ruqDebugTraceLine("queue_next: queued");
  return ruqTestExit();
}
