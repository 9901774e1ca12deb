// Decompression streams over arbitrary input. The first byte picks the
// requested format and the way of reading, the second the sizes of the
// reads; the rest is the compressed input.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <stdlib.h>

#include <ruq/memory.h>

#include "core/device.h"
#include "core/error.h"
#include "compression/stream.h"

namespace {

// The application's memory manager: the process allocator, so that the
// leak checker sees what the one-call form fails to give back.
void* appAllocate(int32_t size) { return malloc(size_t(size)); }
void* appReallocate(void* block, int32_t size) { return realloc(block, size_t(size)); }
void appRelease(void* block) { free(block); }
const ruqMemoryManager appManager = {appAllocate, appReallocate, appRelease};

bool started = [] {
  devicesStart(SW_ERROR | SW_MEMORY | SW_COMPRESSION);
  ruqMemorySetManager(&appManager);
  errorEnableForApp();
  // The application heaps are fenced by inaccessible pages, which the leak
  // checker must not find still fenced when it scans memory at exit.
  atexit([] { devicesStop(DEVICES_ALL); });
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int32_t format = data[0] % 5;
  int mode = (data[0] / 5) % 3;
  uint32_t pieceSeed = data[1];
  const uint8_t* input = data + 2;
  size_t length = size - 2;

  if (mode == 0) {
    MemorySource source{input, uint32_t(length)};
    ruqCompressionStream* stream = streamOpen(format, memorySourceRead, &source);
    if (!stream) return 0;
    static uint8_t buffer[65536];
    size_t total = 0;
    for (uint32_t turn = 0; total < (64u << 20); turn++) {
      // Read sizes from 1 byte up, changing from read to read.
      int32_t wanted = int32_t(1 + (pieceSeed * 2654435761u + turn * 40503u) % (pieceSeed < 128 ? 64 : sizeof buffer));
      int32_t count = wanted;
      if (streamRead(stream, buffer, &count) != 0) {
        if (count != 0) __builtin_trap();
        break;
      }
      if (count < 0 || count > wanted) __builtin_trap();
      if (count == 0) break;
      total += size_t(count);
    }
    streamClose(stream);
  } else if (length > 0 && length < (1u << 30)) {
    void* output = nullptr;
    std::vector<uint8_t> mine(1 + pieceSeed * 64);
    if (mode == 2) output = mine.data();
    int32_t outputLength = mode == 2 ? int32_t(mine.size()) : 0;
    int32_t result = decompressBuffer(input, int32_t(length), &output, &outputLength, format);
    if (result == 0 && mode == 2 && (output != mine.data() || size_t(outputLength) > mine.size())) {
      __builtin_trap();
    }
    // A failure leaves no output, except for compressed data cut short in
    // the caller's buffer: the bytes decoded before the cut stay there.
    bool cutInMine = mode == 2 && output == mine.data() && outputLength >= 0 &&
                     size_t(outputLength) <= mine.size();
    if (result != 0 && !cutInMine && (output != nullptr || outputLength != 0)) __builtin_trap();
    if (result == 0 && mode == 1) ruqFree(output);
  }
  return 0;
}
