// The memory drive: files over a block of memory.
#include <string.h>

#include "core/device.h"
#include "diag/format.h"
#include "fs/internal.h"

// Serves reads, writes and seeks straight from a caller's block of memory, with a native handle
// holding the block, its size and a position. Opening takes a handle slot, giving null when none
// is left, and closing releases it. The operations keep the position at or below the size, which
// the read's subtraction relies on.
void* memoryOpen(uint8_t* buffer, uint32_t size) {
  const int slot = nativeHandleTake();
  if (slot < 0) return nullptr;
  NativeHandle* handle = &fileState.handles[slot];
  handle->buffer = buffer;
  handle->size = size;
  handle->position = 0;
  return handle;
}

namespace {

int32_t memoryRead(void* destination, uint32_t count, void* opaque) {
  NativeHandle* handle = static_cast<NativeHandle*>(opaque);
  const uint32_t left = handle->size - handle->position;
  const uint32_t take = count < left ? count : left;
  memcpy(destination, handle->buffer + handle->position, take);
  handle->position += take;
  return int32_t(take);
}

int32_t memoryWrite(const void* source, uint32_t count, void* opaque) {
  NativeHandle* handle = static_cast<NativeHandle*>(opaque);
  // Summed in 64 bits so a large count cannot wrap past the check. A write that does not fit is
  // refused whole: at position 10 of 16, 7 bytes give 0 and copy nothing.
  if (uint64_t(handle->position) + count > handle->size) return 0;
  memcpy(handle->buffer + handle->position, source, count);
  handle->position += count;
  return int32_t(count);
}

int64_t memorySeek(void* opaque, int64_t offset, int32_t origin) {
  NativeHandle* handle = static_cast<NativeHandle*>(opaque);
  uint32_t position = handle->position;
  if (origin == 1) {
    // Unsigned wraparound makes negative offsets work: position 10 with offset -4 gives 6.
    position = uint32_t(handle->position + uint32_t(offset));
  } else if (origin == 2) {
    position = uint32_t(handle->size + uint32_t(offset));
  } else if (origin == 0) {
    position = uint32_t(offset);
  }
  if (position > handle->size) position = handle->size;
  handle->position = position;
  return position;
}

int32_t memoryClose(void* opaque) {
  nativeHandleRelease(static_cast<NativeHandle*>(opaque));
  return 0;
}

// Operations left out stay null, so driveCall returns its failure value for them.
const DriveOps memoryOps = {
    .read = memoryRead,
    .seek = memorySeek,
    .close = memoryClose,
    .write = memoryWrite,
};

}  // namespace

Drive memoryDrive = {
    .id = -1,
    .ops = memoryOps,
    .application = 0,
    .valid = 1,
};
