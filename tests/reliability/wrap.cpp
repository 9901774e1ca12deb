// The process allocator as the host's own code asks for it: the sweep is
// linked with --wrap for these functions, so every call from the host's
// objects comes here and may be made to fail. Libraries keep the real ones.
#include <errno.h>
#include <stddef.h>
#include <string.h>

#include "memory/fault.h"

extern "C" {

void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
int __real_posix_memalign(void** result, size_t alignment, size_t size);
char* __real_strdup(const char* text);

void* __wrap_malloc(size_t size) {
  if (faultAllocationFails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
  if (faultAllocationFails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_calloc(count, size);
}

// Resizing to nothing frees: not an allocation that can fail.
void* __wrap_realloc(void* block, size_t size) {
  if (size != 0 && faultAllocationFails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_realloc(block, size);
}

int __wrap_posix_memalign(void** result, size_t alignment, size_t size) {
  if (faultAllocationFails(__builtin_return_address(0))) return ENOMEM;
  return __real_posix_memalign(result, alignment, size);
}

char* __wrap_strdup(const char* text) {
  if (faultAllocationFails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_strdup(text);
}

}  // extern "C"
