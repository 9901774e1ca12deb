// The soak: a game's life for [soak] Seconds (default 60), frame after
// frame: allocations with the lifetimes of the heap benchmark's trace (many
// small blocks living a few frames, medium ones living longer, growing
// arrays, large level blocks half replaced every 500 frames), a save file
// written and read back, a timer set, a callback queued and a frame
// presented. The host's memory and descriptors are watched from outside
// (soak_run.py); the module checks that everything it asked for worked.
#include <string.h>

#include <ruq/ruq.h>

#include "ruqtest.h"

#define SLOTS 4096
#define ARRAYS 24
#define LEVEL_BLOCKS 40

static uint32_t seed = 12345;
static uint32_t next(void) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

struct Block {
  unsigned char* data;
  int32_t size;
  int32_t dies;  // the frame it is freed in
};
static struct Block blocks[SLOTS];
static struct Block arrays[ARRAYS];
static struct Block level[LEVEL_BLOCKS];
static int32_t allocationFailures, corruptBlocks;

// Each block carries its size in its first and last bytes, so a block
// another one overran is found when it is freed.
static void fill(struct Block* block) {
  block->data[0] = (unsigned char)block->size;
  block->data[block->size - 1] = (unsigned char)(block->size >> 3);
}
static void release(struct Block* block) {
  if (!block->data) return;
  if (block->data[0] != (unsigned char)block->size ||
      block->data[block->size - 1] != (unsigned char)(block->size >> 3))
    corruptBlocks++;
  ruqFree(block->data);
  block->data = 0;
}
static void take(struct Block* block, int32_t size, int32_t dies) {
  block->data = (unsigned char*)ruqMalloc(size);
  if (!block->data) {
    allocationFailures++;
    return;
  }
  block->size = size;
  block->dies = dies;
  fill(block);
}

static void allocateSmall(int32_t frame, int32_t size, int32_t lifetime) {
  for (int tries = 0; tries < 16; tries++) {
    struct Block* block = &blocks[next() % SLOTS];
    if (block->data) continue;
    take(block, size, frame + lifetime);
    return;
  }
}

static void replaceLevel(void) {
  for (int i = 0; i < LEVEL_BLOCKS; i++) {
    if (level[i].data && next() % 2) continue;
    release(&level[i]);
    take(&level[i], 16384 + (int32_t)(next() % (256 * 1024)), 0);
  }
}

static void growArrays(void) {
  for (int i = 0; i < 6; i++) {
    struct Block* array = &arrays[next() % ARRAYS];
    int32_t size = next() % 40 == 0 ? 64 : array->size < 65536 ? array->size + array->size / 2 + 16 : array->size + 32;
    unsigned char* resized = (unsigned char*)ruqRealloc(array->data, size);
    if (!resized) {
      allocationFailures++;
      continue;
    }
    // The first byte came along; the last one is new.
    array->data = resized;
    array->size = size;
    fill(array);
  }
}

static void heapFrame(int32_t frame) {
  if (frame % 500 == 0) replaceLevel();
  int32_t small = 60 + (int32_t)(next() % 120);
  for (int32_t i = 0; i < small; i++) {
    int32_t size = 8 + (int32_t)(next() % (next() % 4 ? 56 : 248));
    allocateSmall(frame, size, 1 + (int32_t)(next() % 6));
  }
  if (next() % 2) allocateSmall(frame, 1024 + (int32_t)(next() % 15360), 20 + (int32_t)(next() % 300));
  growArrays();
  for (int i = 0; i < SLOTS; i++) {
    if (blocks[i].data && blocks[i].dies <= frame) release(&blocks[i]);
  }
}

// ---- Saves.

static int32_t savesWritten, savesBad;

static void saveAndReadBack(int32_t frame) {
  static unsigned char out[3000], back[3000];
  for (int i = 0; i < (int)sizeof out; i++) out[i] = (unsigned char)(frame + i * 31);
  ruqFile* file = ruqFileOpen("ram://soak.tmp", "wb");
  if (!file || ruqFileWrite(out, 1, sizeof out, file) != sizeof out || ruqFileClose(file) != 0) {
    savesBad++;
    return;
  }
  ruqFileDelete("ram://soak.sav");
  if (ruqFileRename("ram://soak.tmp", "ram://soak.sav") != 0) {
    savesBad++;
    return;
  }
  file = ruqFileOpen("ram://soak.sav", "rb");
  if (!file) {
    savesBad++;
    return;
  }
  uint32_t got = ruqFileRead(back, 1, sizeof back, file);
  ruqFileClose(file);
  if (got != sizeof back || memcmp(out, back, sizeof back) != 0) savesBad++;
  savesWritten++;
}

// ---- Timers and queued callbacks.

static int32_t timersFired, timerPending, callbacksSeen, callbacksRaised, callbackDataBad;
static ruqExtTestTable test;

static void onTimer(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  timersFired++;
  timerPending = 0;
}

static int32_t onRaised(void* systemData, void* userData) {
  (void)userData;
  if (!systemData || *(const int32_t*)systemData != callbacksSeen) callbackDataBad++;
  callbacksSeen++;
  return 0;
}

int main(void) {
  int32_t seconds = 60;
  ruqConfigGetInt("soak", "Seconds", &seconds);
  if (!RUQ_CHECK_EQ(ruqExtGet(RUQ_EXT_TEST, &test, sizeof test), 0)) return ruqTestExit();
  RUQ_CHECK_EQ(test.registerCallback(0, onRaised, 0), 0);
  for (int i = 0; i < ARRAYS; i++) take(&arrays[i], 64, 0);

  int64_t start = ruqTimerGetMs(), lastSecond = start;
  int32_t frame = 0, presentFailures = 0, presenting = 1;
  while (ruqTimerGetMs() - start < (int64_t)seconds * 1000) {
    heapFrame(frame);
    if (frame % 30 == 0) saveAndReadBack(frame);
    // Set again once it fired: setting a pending timer moves its deadline on.
    if (!timerPending) {
      RUQ_CHECK_EQ(ruqTimerSet(5, onTimer, 0), 0);
      timerPending = 1;
    }
    if (test.raise(&callbacksRaised, sizeof callbacksRaised) == 0) callbacksRaised++;
    if (presenting) {
      unsigned short* pixels = (unsigned short*)ruqSurfaceGetPixels();
      if (pixels) pixels[frame % 64] = (unsigned short)frame;
      if (ruqSurfacePresent() != 0) presentFailures++;
      // A host without the surface refuses the first frame: said once, and
      // the rest of the soak runs without frames.
      if (frame == 0 && presentFailures == 1) {
        ruqDebugTraceLine("soak: this host presents no frames; the soak runs without them");
        presenting = 0;
        presentFailures = 0;
      }
    }
    ruqDeviceYield(0);
    frame++;
    if (ruqTimerGetMs() - lastSecond >= 1000) {
      lastSecond = ruqTimerGetMs();
      ruqDebugTraceLine("soak: a second went by");
    }
  }
  // A light yield leaves the queue for the next full one: the last callbacks
  // queued come with a longer yield. The bound only ends a broken run.
  int64_t waitStart = ruqTimerGetMs();
  while (callbacksSeen < callbacksRaised && ruqTimerGetMs() - waitStart < 60000) ruqDeviceYield(20);

  for (int i = 0; i < SLOTS; i++) release(&blocks[i]);
  for (int i = 0; i < ARRAYS; i++) release(&arrays[i]);
  for (int i = 0; i < LEVEL_BLOCKS; i++) release(&level[i]);
  RUQ_CHECK(frame > 0);
  RUQ_CHECK_EQ(allocationFailures, 0);
  RUQ_CHECK_EQ(corruptBlocks, 0);
  RUQ_CHECK(savesWritten > 0);
  RUQ_CHECK_EQ(savesBad, 0);
  RUQ_CHECK(timersFired > 0);
  RUQ_CHECK_EQ(callbacksSeen, callbacksRaised);
  RUQ_CHECK_EQ(callbackDataBad, 0);
  RUQ_CHECK_EQ(presentFailures, 0);
  RUQ_CHECK_EQ(ruqMemoryGetInt(RUQ_MEMORY_USED), 0);
  return ruqTestExit();
}
