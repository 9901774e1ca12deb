// Device properties and the exit code handed to the next module. Run with
// "OverrideArch" 9. The first run sets its exit code to 7 and queues itself;
// the second run reads 7 as the previous exit code.
#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  RUQ_CHECK_EQ(ruqDeviceGetInt(RUQ_DEVICE_PROP_ARCH), 9);
  RUQ_CHECK_STR(ruqDeviceGetString(RUQ_DEVICE_STR_ARCH), "X86");
  RUQ_CHECK_EQ(ruqDeviceGetInt(RUQ_DEVICE_PROP_RUNTIME_VERSION), 0x41901);
  RUQ_CHECK_EQ(ruqDeviceGetInt(RUQ_DEVICE_PROP_FPU), 0);
  RUQ_CHECK_EQ(ruqDeviceGetInt(25), -1);
  RUQ_CHECK_EQ(ruqDeviceGetError(), ERR_UNSUPPORTED);
  RUQ_CHECK_EQ(ruqDeviceGetInt(3), -1);
  RUQ_CHECK_EQ(ruqDeviceGetError(), ERR_PARAM);
  RUQ_CHECK_EQ(ruqDeviceGetError(), ERR_NONE);
  RUQ_CHECK_STR(ruqDeviceGetString(3), "");
  RUQ_CHECK_EQ(ruqDeviceGetError(), ERR_UNSUPPORTED);
  RUQ_CHECK_EQ(ruqDeviceGetInt(RUQ_DEVICE_PROP_STATE), RUQ_DEVICE_STATE_RUNNING);
  RUQ_CHECK(ruqDeviceGetInt(RUQ_DEVICE_PROP_FREE_MEMORY) > 0);

  int previous = ruqDeviceGetInt(RUQ_DEVICE_PROP_EXIT_CODE);
  if (previous == 0) {
    RUQ_CHECK_EQ(ruqDeviceSetInt(RUQ_DEVICE_PROP_EXIT_CODE, 7), 0);
    RUQ_CHECK_EQ(ruqDeviceSetInt(14, 1), 1);
    RUQ_CHECK_EQ(ruqDeviceGetError(), ERR_PARAM);
    RUQ_CHECK_EQ(ruqDeviceExecPushNext(0, 0, 0), 0);
    ruqDebugTraceLine("properties: first run, exit code 7");
    // A failed check would change the exit code the next run reads.
    return ruqTestFailed ? ruqTestExit() : 7;
  }
  RUQ_CHECK_EQ(previous, 7);
  ruqDebugTraceLine("properties: second run read 7");
  return ruqTestExit();
}
