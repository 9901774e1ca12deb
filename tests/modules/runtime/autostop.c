// With "AutoStop" 0 the host requests a quit at the module's first yield:
// the quit callback runs (on the module's stack) and the request is set.
#include <ruq/ruq.h>

#include "ruqtest.h"

static uintptr_t stackTop;

static int32_t onQuit(void* systemData, void* userData) {
  volatile int local = 0;
  (void)systemData;
  uintptr_t at = (uintptr_t)&local;
  *(int*)userData = at < stackTop && stackTop - at < 64 * 1024 ? 1 : -1;
  return 0;
}

int main(void) {
  volatile int top = 0;
  stackTop = (uintptr_t)&top;
  int quitSeen = 0;
  RUQ_CHECK_EQ(ruqDeviceRegister(RUQ_DEVICE_CB_QUIT, onQuit, &quitSeen), 0);
  RUQ_CHECK_EQ(ruqDeviceQuitRequested(), 0);
  ruqDeviceYield(10);
  RUQ_CHECK_EQ(quitSeen, 1);
  RUQ_CHECK_EQ(ruqDeviceQuitRequested(), 1);
  return ruqTestExit();
}
