// A module that executes an undefined instruction in a function of its own,
// for the host's crash report and ruqdump --addr.
#include <ruq/ruq.h>

__attribute__((noinline)) void explode(int why) {
  ruqDebugTraceLine("crash: about to execute an undefined instruction");
  if (why) __asm__ volatile(".word 0xe7f000f0");  // udf #0 (ARM)
}

int main(void) {
  explode(1);
  ruqDebugTraceLine("crash: not reached");
  return 0;
}
