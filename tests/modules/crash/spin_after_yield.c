// Yields for a few frames, then loops without one: the watchdog that a yield
// has handed over to its thread must still say where it is and end it.
#include <ruq/ruq.h>

volatile unsigned spins;

__attribute__((noinline, noclone)) void spinForever(void) {
  for (;;) spins++;
}

int main(void) {
  for (int frame = 0; frame < 3; frame++) ruqDeviceYield(0);
  ruqDebugTraceLine("spin: yielded, now spinning without a yield");
  spinForever();
  ruqDebugTraceLine("spin: not reached after the loop");
  return 50;
}
