// What answers the loader's calls into the subsystems below it, call by call.
#include "loader/deps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <ruq/device.h>

#include "core/error.h"
#include "core/state.h"
#include "core/thunk.h"
#include "core/yield.h"
#include "compression/stream.h"
#include "diag/message.h"
#include "display/surface.h"
#include "memory/internal.h"
#include "memory/memory.h"
#include "fs/fs.h"
#include "loader/run_queue.h"

// These eight accessors share the one loader state, so a value stays until the next set; nothing
// here resets it when a load ends.
LoadProgressHook loaderProgressHook() { return loader.loadProgress; }
void loaderSetProgressHook(LoadProgressHook hook) { loader.loadProgress = hook; }
void loaderSetUnderLoad(ModuleDescriptor* module) { loader.underLoad = module; }
ModuleDescriptor* loaderUnderLoad() { return loader.underLoad; }
void loaderSetLoadAborted(bool aborted) { loader.loadAborted = aborted ? 1 : 0; }
bool loaderLoadAborted() { return loader.loadAborted != 0; }
void loaderSetLastImageSize(uint32_t size) { loader.lastImageSize = size; }
uint32_t loaderLastImageSize() { return loader.lastImageSize; }

// The module file through the File API, as a host path (the run queue holds
// resolved paths) on the raw drive; host-internal uses of the interface.
void* loaderFileOpen(const char* hostPath) {
  // Suspend and resume must stay paired around the call: a return between them would leave error
  // handling suspended for the application too.
  errorSuspend();
  ruqFile* file = fileOpen(hostPath, "rb", 1);
  errorResume();
  return file;
}

int32_t loaderFileRead(void* file, void* buffer, int32_t count) {
  // Must come before the cast to unsigned: a count of -1 would otherwise ask for 4294967295 bytes.
  if (count <= 0) return 0;
  errorSuspend();
  // With an element size of 1, the number of elements read is the number of bytes.
  const uint32_t got = ruqFileRead(buffer, 1, uint32_t(count), static_cast<ruqFile*>(file));
  errorResume();
  return int32_t(got);
}

void loaderFileClose(void* file) {
  // Returns before the suspend, so the pair stays balanced and a failed open can be closed without
  // a check.
  if (!file) return;
  errorSuspend();
  ruqFileClose(static_cast<ruqFile*>(file));
  errorResume();
}

bool loaderDataFileExists(const char* name) { return fileExists(name) != 0; }

// The host's own use of the streams leaves the application's error state alone.
void* loaderStreamOpen(StreamCallback callback, void* context) {
  errorSuspend();
  ruqCompressionStream* stream = streamOpenChecked(RUQ_COMPRESSION_DETECT, callback, context);
  errorResume();
  return stream;
}

int loaderStreamRead(void* stream, void* buffer, int32_t* count) {
  errorSuspend();
  int result = streamRead(static_cast<ruqCompressionStream*>(stream), buffer, count);
  errorResume();
  return result;
}

int32_t loaderStreamFinish(void* stream) {
  errorSuspend();
  int32_t code = streamFinish(static_cast<ruqCompressionStream*>(stream));
  errorResume();
  return code;
}

void loaderStreamClose(void* stream) {
  errorSuspend();
  streamClose(static_cast<ruqCompressionStream*>(stream));
  errorResume();
}

namespace {
// Counts blocks, not bytes, and is a plain integer without a lock or atomic access.
int32_t internalLive;
}  // namespace

void* loaderInternalAlloc(size_t size) {
  void* block = internalMalloc(size);
  // A failed allocation is not counted, which matches the free below ignoring null: a failure
  // followed by its free leaves the count unchanged.
  if (block) internalLive++;
  return block;
}

void loaderInternalFree(void* block) {
  // exportTableBuild frees the old table first, and on the first build its function array is null;
  // without this test the count would drop to -1.
  if (!block) return;
  internalLive--;
  internalFree(block);
}

int32_t loaderInternalLive() { return internalLive; }

uint8_t* loaderCodeAlloc(size_t size) { return static_cast<uint8_t*>(codeAlloc(size)); }
// Takes blocks from loaderCodeAlloc only; those from loaderSystemAlloc go back through free, and
// the two are not interchangeable.
void loaderCodeFree(void* block) { ruqFreeOSGuarded(block); }
void* loaderSystemAlloc(size_t size) { return ruqMallocOS(size, 1); }
void loaderSystemFree(void* block) { free(block); }

// The access bits combine by or: read and execute is 1 | 4 = 5.
int loaderProtect(void* address, size_t length, int access) {
  // The executable block of a module never reaches 4 GB; its length is checked
  // against 32 bits where the block is sized.
  return memoryProtect(address, uint32_t(length), access);
}

int32_t loaderHeapTotal() { return int32_t(memoryHeapTotal()); }

bool loaderStackSwitching() { return stackSwitchEnabled() != 0; }

// The switching byte is read at each call, so a thunk already handed out does not follow a later
// change. The result holds the whole address only where code lies below 4 GB.
uint32_t loaderThunkFor(uint8_t resultSize, bool shortCall, bool light) {
  const void* thunk = thunkFor(stackSwitchEnabled(), resultSize, shortCall, light);
  return uint32_t(reinterpret_cast<uintptr_t>(thunk));
}

void loaderDynamicAreaSet(uint8_t* area) { dynamicEntryAreaSet(area); }
void loaderCacheFlush(void* start, void* end) { codeCacheFlush(start, end); }

int32_t loaderDeviceInt(int32_t property) {
  errorSuspend();
  int32_t value = ruqDeviceGetInt(property);
  errorResume();
  return value;
}

void loaderYield() { deviceYield(0); }
bool loaderQuitRequested() { return core.quitRequest != 0; }

void loaderRepaintIfAsked() { surfaceRepaintIfAsked(); }
