// With "AutoStop" 0 the host asks the module to quit at its first full yield
// (10 ms or more: a shorter one may be a light yield that fires timers only
// once a millisecond has passed, which would make the count a matter of
// speed) and raises Device callback 2.
#include <ruq/ruq.h>

#include "ruqtest.h"

static int quitCallbacks;

static int32_t onQuit(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  quitCallbacks++;
  return 0;
}

int main(void) {
  RUQ_CHECK_EQ(ruqDeviceRegister(RUQ_DEVICE_CB_QUIT, onQuit, 0), 0);
  RUQ_CHECK_EQ(ruqDeviceQuitRequested(), 0);
  int yields = 0;
  while (!ruqDeviceQuitRequested() && yields < 1000) {
    ruqDeviceYield(10);
    yields++;
  }
  RUQ_CHECK_EQ(ruqDeviceQuitRequested(), 1);
  RUQ_CHECK_EQ(quitCallbacks, 1);
  RUQ_CHECK_EQ(yields, 1);
  return ruqTestExit();
}
