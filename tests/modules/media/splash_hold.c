// Draws nothing, so what the splash screen left stays on screen, and tells
// so; ends when the file "done" appears in the data folder.
#include <ruq/ruq.h>

#include "ruqtest.h"

int main(void) {
  ruqDebugTraceLine("splash: held");
  while (!ruqFileCheckExists("done") && !ruqDeviceQuitRequested()) ruqDeviceYield(20);
  return ruqTestExit();
}
