// A module that faults one way (CRASH_FAULT) after it has queued the next
// module of the chain (CRASH_NEXT, when given). The host reports the fault,
// writes its crash log and runs the queued module; nothing after the fault
// may run.
#include <ruq/ruq.h>

#include "ruqtest.h"

#define CRASH_NULL 1
#define CRASH_STACK 2
#define CRASH_UNDEFINED 3
#define CRASH_DIVIDE 4
#define CRASH_HOST 5

// Each frame takes a kilobyte and touches it from the top down, so the
// first access past the stack's end lands in its guard page.
__attribute__((noinline, unused)) static int deeper(int depth) {
  volatile char frame[1024];
  for (int i = (int)sizeof frame - 1; i >= 0; i -= 64) frame[i] = (char)depth;
  // The depth limit lies far beyond any stack; it keeps the recursion finite.
  return depth < 1000000 ? deeper(depth + 1) + frame[0] : frame[0];
}

// Linux's integer division routine traps a division by zero by raising
// SIGFPE on its own thread; the module's C library is a bare-metal one, so
// this asks the kernel directly, as that routine does.
__attribute__((unused)) static void raiseFloatingPointException(void) {
  register int r0 __asm__("r0");
  register int r1 __asm__("r1");
  register int r2 __asm__("r2");
  register int r7 __asm__("r7");
  r7 = 20;  // getpid
  __asm__ volatile("svc #0" : "=r"(r0) : "r"(r7) : "memory");
  int process = r0;
  r7 = 224;  // gettid
  __asm__ volatile("svc #0" : "=r"(r0) : "r"(r7) : "memory");
  r1 = r0;
  r0 = process;
  r2 = 8;     // SIGFPE
  r7 = 268;   // tgkill
  __asm__ volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
}

__attribute__((unused)) static int divide(int dividend, int divisor) {
  if (divisor == 0) {
    raiseFloatingPointException();
    return 0;
  }
  return dividend / divisor;
}

int main(void) {
#ifdef CRASH_NEXT
  if (ruqDeviceExecPushNext(CRASH_NEXT, 0, 0) != 0) {
    ruqDebugTraceLine("crash: could not queue " CRASH_NEXT);
    return 100;
  }
#endif
  ruqDebugTraceLine("crash: " CRASH_NAME " faults now");
#if CRASH_FAULT == CRASH_NULL
  *(volatile int*)ruqDeviceGetInt(27) = 1;  // property 27 is 0: a null pointer the compiler cannot see
#elif CRASH_FAULT == CRASH_STACK
  deeper(0);
#elif CRASH_FAULT == CRASH_UNDEFINED
  __asm__ volatile(".word 0xe7f000f0");  // udf #0: permanently undefined
#elif CRASH_FAULT == CRASH_DIVIDE
  volatile int zero = 0;
  return divide(1, zero);
#elif CRASH_FAULT == CRASH_HOST
  // The host reads the text: the fault is inside its trace line function.
  ruqDebugTraceLine((const char*)(ruqDeviceGetInt(27) + 16));
#endif
  ruqDebugTraceLine("crash: not reached after the fault");
  return 50;
}
