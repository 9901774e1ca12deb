// Uses STACK_USE bytes of its stack at once: with "StackSize" 10000 the
// stack is 12288 bytes, so 11 KB fit below the few frames above main.
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

__attribute__((noinline)) static int useStack(void) {
  volatile unsigned char block[STACK_USE];
  for (unsigned i = 0; i < sizeof block; i += 64) block[i] = (unsigned char)i;
  block[sizeof block - 1] = 1;
  return block[0] + block[sizeof block - 1];
}

int main(void) {
  RUQ_CHECK_EQ(useStack(), 1);
  ruqDebugTraceLine("stack_use: the block fitted");
  return ruqTestExit();
}
