// Ends itself with ruqDeviceExit from a callback deep inside the module (the
// host called it back from inside a host call), after queueing itself to run
// again: three runs in a row, each seeing the exit code of the one before.
#include <ruq/ruq.h>

#include "ruqtest.h"

static int exitFromDeepInside(int level) {
  if (level == 0) {
    int32_t previous = ruqDeviceGetInt(RUQ_DEVICE_PROP_EXIT_CODE);
    // A drive-less name would root the next run's drives in a subfolder
    // named after the module, where this file is not; a host path keeps them.
    if (previous < 2) RUQ_CHECK_EQ(ruqDeviceExecPushNext("raw://exit_deep", 0, 0), 0);
    int failures = ruqTestExit();
    ruqDeviceExit(failures ? 100 + failures : previous + 1);
    return -1;  // never reached
  }
  volatile char room[256];
  room[0] = (char)level;
  return exitFromDeepInside(level - 1) + room[0];
}

static int32_t onQuit(void* systemData, void* userData) {
  (void)systemData;
  RUQ_CHECK(userData == (void*)&onQuit);
  return exitFromDeepInside(20);
}

int main(void) {
  ruqDebugTraceLine("exit_deep: run starts");
  RUQ_CHECK_EQ(ruqDeviceRegister(RUQ_DEVICE_CB_QUIT, onQuit, (void*)&onQuit), 0);
  ruqDeviceRequestQuit();  // raises the callback at once; it never comes back
  ruqDebugTraceLine("exit_deep: not reached");
  return 50;
}
