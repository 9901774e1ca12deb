// A loop that never yields: the watchdog must say where it is (and, as this
// module's settings ask, end it).
#include <ruq/ruq.h>

volatile unsigned spins;

__attribute__((noinline, noclone)) void spinForever(void) {
  for (;;) spins++;
}

int main(void) {
  ruqDebugTraceLine("spin: spinning without a yield");
  spinForever();
  ruqDebugTraceLine("spin: not reached after the loop");
  return 50;
}
