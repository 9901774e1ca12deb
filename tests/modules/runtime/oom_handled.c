// Runs out of memory twice and deals with it, as a game would: a heap
// request and a surface buffer both fail (null, error 1001, error 8), the
// module frees what it holds, queues the demo module and ends normally. The
// demo must then run: a failure the game handled is no reason to refuse the
// next module.
#include <ruq/ruq.h>

#include "ruqtest.h"

// Nearly 2 GiB: two of them never fit a 32-bit address space. The blocks are
// never touched, so they take address space, not memory.
#define HUGE_BLOCK 0x7FFF0000
// 480 rows of this pitch are 2 GiB less 128 bytes, still a size the host
// takes, too large for what is left once a HUGE_BLOCK is held.
#define HUGE_PITCH 4473924

int main(void) {
  // Heap 1 goes straight to the process allocator (app.yve: OS_DIRECT).
  RUQ_CHECK_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 1), 0);
  void* held[4] = {0};
  int refused = 0;
  for (int i = 0; i < 4 && !refused; i++) {
    held[i] = ruqMallocBase(HUGE_BLOCK);
    refused = held[i] == 0;
  }
  RUQ_CHECK(refused);
  RUQ_CHECK_EQ(ruqMemoryGetError(), RUQ_MEMORY_ERR_OUT_OF_MEMORY);

  // Had the first block not fitted, this larger one fits even less.
  RUQ_CHECK_EQ(ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, HUGE_PITCH, 0, 0), 1);
  RUQ_CHECK_EQ(ruqSurfaceGetError(), ERR_MEM);

  for (int i = 0; i < 4; i++) ruqFreeBase(held[i]);
  RUQ_CHECK_EQ(ruqMemorySetInt(RUQ_MEMORY_CURRENT_HEAP, 0), 0);
  RUQ_CHECK_EQ(ruqDeviceExecPushNext("raw://hello", 0, 0), 0);
  ruqDebugTraceLine("oom_handled: both failures handled, hello queued");
  return ruqTestExit();
}
