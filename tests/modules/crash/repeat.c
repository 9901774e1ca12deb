// Crashes a hundred times in a row, queueing itself each time; the count of
// runs lives in a file of the RAM drive. The last run overflows its stack:
// the report still names the guarded block "Stack", which it could not if
// the earlier runs had left their stacks (or fibres) behind.
#include <ruq/ruq.h>

#include "ruqtest.h"

#define RUNS 100

__attribute__((noinline)) static int deeper(int depth) {
  volatile char frame[1024];
  for (int i = (int)sizeof frame - 1; i >= 0; i -= 64) frame[i] = (char)depth;
  // The depth limit lies far beyond any stack; it keeps the recursion finite.
  return depth < 1000000 ? deeper(depth + 1) + frame[0] : frame[0];
}

static int readCount(void) {
  ruqFile* file = ruqFileOpen("count.txt", "r");
  if (!file) return 0;
  unsigned char bytes[2] = {0, 0};
  ruqFileRead(bytes, 1, 2, file);
  ruqFileClose(file);
  return bytes[0] | bytes[1] << 8;
}

static int writeCount(int count) {
  ruqFile* file = ruqFileOpen("count.txt", "w");
  if (!file) return 1;
  unsigned char bytes[2] = {(unsigned char)count, (unsigned char)(count >> 8)};
  int written = (int)ruqFileWrite(bytes, 1, 2, file);
  return ruqFileClose(file) != 0 || written != 2;
}

int main(void) {
  int count = readCount() + 1;
  if (writeCount(count) != 0) {
    ruqDebugTraceLine("crash_repeat: cannot write count.txt");
    return 100;
  }
  if (count < RUNS) {
    if (ruqDeviceExecPushNext("crash_repeat", 0, 0) != 0) {
      ruqDebugTraceLine("crash_repeat: cannot queue the next run");
      return 101;
    }
    *(volatile int*)ruqDeviceGetInt(27) = count;
  } else {
    ruqDebugTraceLine("crash_repeat: last run overflows its stack");
    deeper(0);
  }
  return 102;
}
