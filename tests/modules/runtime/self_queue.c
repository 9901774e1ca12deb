// Queues itself by its own file name, "game.ruq", twice: each of the three
// runs must read the game.yve beside the module and save a file of its own
// in the data folder.
#include <stdio.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  int32_t run = ruqDeviceGetInt(RUQ_DEVICE_PROP_EXIT_CODE);  // the previous run's code
  char marker[RUQ_CONFIG_VALUE_SIZE] = "";
  RUQ_CHECK_EQ(ruqConfigGetString("selfq", "Marker", marker), 0);
  RUQ_CHECK_STR(marker, "beside the module");

  char name[32];
  snprintf(name, sizeof name, "run%d.txt", (int)run);
  ruqFile* file = ruqFileOpen(name, "wb");
  RUQ_CHECK(file != 0);
  if (!file) RUQ_CHECK_EQ(ruqFileGetError(), 0);
  if (file) {
    RUQ_CHECK_EQ(ruqFileWrite("saved\n", 1, 6, file), 6);
    RUQ_CHECK_EQ(ruqFileClose(file), 0);
  }
  if (run < 2) RUQ_CHECK_EQ(ruqDeviceExecPushNext("game.ruq", 0, 0), 0);
  int failures = ruqTestExit();
  return failures ? 100 + failures : run + 1;
}
