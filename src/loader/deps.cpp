// What answers the loader's calls into other subsystems today. Each answer
// that stands in for a subsystem not built yet says so; it is replaced by the
// subsystem's own call when that lands.
#include "loader/deps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ruq/device.h>

#include "core/error.h"
#include "core/state.h"
#include "core/yield.h"
#include "crypto/stream.h"
#include "diag/message.h"
#include "startup/host_parts.h"
#include "startup/run.h"

namespace {

// Stand-in for the File API: plain stdio on the host path.

// Stand-in for the guarded allocator: the block between two inaccessible
// pages, remembered here so that it can be unmapped.
constexpr size_t PAGE = 4096;
struct CodeBlock {
  uint8_t* base;
  size_t total;
};
CodeBlock codeBlocks[32];

}  // namespace

LoadProgressHook loaderProgressHook() { return loader.loadProgress; }
void loaderSetProgressHook(LoadProgressHook hook) { loader.loadProgress = hook; }
void loaderSetUnderLoad(ModuleDescriptor* module) { loader.underLoad = module; }
ModuleDescriptor* loaderUnderLoad() { return loader.underLoad; }
void loaderSetLoadAborted(bool aborted) { loader.loadAborted = aborted ? 1 : 0; }
bool loaderLoadAborted() { return loader.loadAborted != 0; }
void loaderSetLastImageSize(uint32_t size) { loader.lastImageSize = size; }
uint32_t loaderLastImageSize() { return loader.lastImageSize; }

void* loaderFileOpen(const char* hostPath) { return fopen(hostPath, "rb"); }

int32_t loaderFileRead(void* file, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  return int32_t(fread(buffer, 1, size_t(count), static_cast<FILE*>(file)));
}

void loaderFileClose(void* file) {
  if (file) fclose(static_cast<FILE*>(file));
}

bool loaderDataFileExists(const char* name) { return fileExists(name) != 0; }

// The host's own use of the streams leaves the application's error state alone.
void* loaderStreamOpen(StreamCallback callback, void* context) {
  errorSuspend();
  ruqCompressionStream* stream = streamOpen(RUQ_COMPRESSION_DETECT, callback, context);
  errorResume();
  return stream;
}

int loaderStreamRead(void* stream, void* buffer, int32_t* count) {
  errorSuspend();
  int result = streamRead(static_cast<ruqCompressionStream*>(stream), buffer, count);
  errorResume();
  return result;
}

void loaderStreamClose(void* stream) {
  errorSuspend();
  streamClose(static_cast<ruqCompressionStream*>(stream));
  errorResume();
}

uint8_t* loaderCodeAlloc(size_t size) {
  CodeBlock* record = nullptr;
  for (CodeBlock& block : codeBlocks)
    if (!block.base) {
      record = &block;
      break;
    }
  size_t pages = size / PAGE + (size % PAGE != 0);
  size_t total = (pages + 2) * PAGE;
  void* base = record && pages < SIZE_MAX / PAGE - 2
                   ? mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : MAP_FAILED;
  if (base == MAP_FAILED) {
    errorMessageAndBreak("Out of memory in ruqMallocOSGuarded allocating %d bytes", int(size));
    return nullptr;
  }
  uint8_t* block = static_cast<uint8_t*>(base) + PAGE;
  if (pages && mprotect(block, pages * PAGE, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
    munmap(base, total);
    errorMessageAndBreak("Out of memory in ruqMallocOSGuarded allocating %d bytes", int(size));
    return nullptr;
  }
  *record = CodeBlock{static_cast<uint8_t*>(base), total};
  return block;
}

void loaderCodeFree(void* block) {
  if (!block) return;
  for (CodeBlock& record : codeBlocks)
    if (record.base && record.base + PAGE == block) {
      munmap(record.base, record.total);
      record = CodeBlock{};
      return;
    }
}

void* loaderSystemAlloc(size_t size) {
  void* block = malloc(size);
  if (!block) errorMessageAndBreak("Out of memory in ruqMallocOS allocating %d bytes", int(size));
  return block;
}

void loaderSystemFree(void* block) { free(block); }

int loaderProtect(void* address, size_t length, int access) {
  if (!address || !length) return 1;
  int protection = (access & PAGE_READ ? PROT_READ : 0) | (access & PAGE_WRITE ? PROT_WRITE : 0) |
                   (access & PAGE_EXECUTE ? PROT_EXEC : 0);
  return mprotect(address, length, protection) == 0 ? 0 : 1;
}

// Stand-in for the memory manager's total: no application heaps exist yet.
int32_t loaderHeapTotal() { return 0; }

// Stand-in for the stack-switching thunks: the host runs without switching,
// so every import entry calls its function directly.
bool loaderStackSwitching() { return false; }
uint32_t loaderThunkFor(uint8_t, bool, bool) { return 0; }
void loaderDynamicAreaSet(uint8_t*) {}

int32_t loaderDeviceInt(int32_t property) {
  errorSuspend();
  int32_t value = ruqDeviceGetInt(property);
  errorResume();
  return value;
}

void loaderYield() { deviceYield(0); }
bool loaderQuitRequested() { return core.quitRequest != 0; }

// Stand-in for the surface: nothing asks for a repaint yet.
void loaderRepaintIfAsked() {}
