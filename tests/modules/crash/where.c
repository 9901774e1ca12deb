// Faults whose reports must name this file's functions: a write through a
// null pointer in a function that saves no return address (WHERE_NULL), or a
// recursion that runs off the end of the stack (WHERE_STACK). Global and
// never inlined, so the functions keep their names and their frames.
#include <ruq/ruq.h>

__attribute__((noinline, noclone)) void storeScore(volatile int* slot, int score) { *slot = score; }

__attribute__((noinline, noclone)) void saveScore(int score) {
  // Property 27 is 0: a null pointer the compiler cannot see.
  storeScore((volatile int*)ruqDeviceGetInt(27), score);
  ruqDebugTraceLine("where: not reached after the null write");
}

// Each frame takes half a kilobyte and touches it from the top down; the
// sum after the call keeps the recursion from becoming a loop.
__attribute__((noinline, noclone)) int descend(int depth) {
  volatile char frame[512];
  for (int i = (int)sizeof frame - 1; i >= 0; i -= 64) frame[i] = (char)depth;
  return depth < 1000000 ? descend(depth + 1) + frame[0] : frame[0];
}

int main(void) {
  ruqDebugTraceLine("where: faults now");
#if defined(WHERE_NULL)
  saveScore(100);
#elif defined(WHERE_STACK)
  descend(0);
#endif
  ruqDebugTraceLine("where: not reached after the fault");
  return 50;
}
