// The C++ support that modules need beyond the C++ library: new for
// over-aligned types, and a report of what ended the module when an
// exception is never caught.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <typeinfo>

#include "crt.h"

// ---- Over-aligned new ----
// The application heap hands out 8-byte aligned blocks. A stricter alignment
// is made by asking for the size plus the alignment and keeping the heap's
// own pointer in the word before the aligned block, where delete finds it.

namespace {

constexpr std::size_t HEAP_ALIGNMENT = 8;

void* alignedAllocate(std::size_t size, std::size_t alignment) {
  if (alignment <= HEAP_ALIGNMENT) return std::malloc(size ? size : 1);
  if (alignment & (alignment - 1)) return nullptr;  // not a power of two
  const std::size_t extra = alignment + sizeof(void*);
  if (size > SIZE_MAX - extra) return nullptr;
  void* block = std::malloc(size + extra);
  if (!block) return nullptr;
  std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(block) + sizeof(void*) + alignment - 1) & ~(alignment - 1);
  reinterpret_cast<void**>(aligned)[-1] = block;
  return reinterpret_cast<void*>(aligned);
}

void alignedFree(void* pointer, std::size_t alignment) {
  if (!pointer) return;
  if (alignment <= HEAP_ALIGNMENT) {
    std::free(pointer);
  } else {
    std::free(static_cast<void**>(pointer)[-1]);
  }
}

void* alignedNew(std::size_t size, std::align_val_t alignment) {
  for (;;) {
    if (void* p = alignedAllocate(size, static_cast<std::size_t>(alignment))) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) { return alignedNew(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return alignedNew(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return alignedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return alignedAllocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p, std::align_val_t alignment) noexcept { alignedFree(p, static_cast<std::size_t>(alignment)); }
void operator delete[](void* p, std::align_val_t alignment) noexcept { alignedFree(p, static_cast<std::size_t>(alignment)); }
void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept {
  alignedFree(p, static_cast<std::size_t>(alignment));
}
void operator delete[](void* p, std::size_t, std::align_val_t alignment) noexcept {
  alignedFree(p, static_cast<std::size_t>(alignment));
}
void operator delete(void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  alignedFree(p, static_cast<std::size_t>(alignment));
}
void operator delete[](void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  alignedFree(p, static_cast<std::size_t>(alignment));
}

// ---- Uncaught exceptions ----
// The link wraps __cxa_throw (add_ruq_module passes --wrap=__cxa_throw), so
// every throw passes here first and leaves its place behind: by the time
// the C++ library finds no handler, the stack that threw is gone.

namespace {

const void* lastThrowSite = nullptr;

[[noreturn]] void reportTermination() {
  char line[512];
  char typeName[160] = "";
  if (std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::snprintf(typeName, sizeof typeName, "%s", status == 0 && readable ? readable : type->name());
    std::free(readable);
  }
  if (typeName[0] == 0) {
    std::snprintf(line, sizeof line, "std::terminate() called without an active exception");
  } else {
    const char* what = nullptr;
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    if (what) {
      std::snprintf(line, sizeof line, "uncaught exception of type %s: %s", typeName, what);
    } else {
      std::snprintf(line, sizeof line, "uncaught exception of type %s", typeName);
    }
  }
  char site[160] = "";
  if (typeName[0] && lastThrowSite) {
    char offset[11];
    ruqCrtHex(offset, ruqCrtModuleOffset(lastThrowSite) - 4);
    std::snprintf(site, sizeof site, "thrown at module offset %s; ruqdump --addr names the function", offset);
  }
  const char* lines[] = {line, site};
  ruqCrtAbortWith(lines, site[0] ? 2 : 1);
}

// Installed before any constructor of the module's own can throw.
__attribute__((constructor(101))) void installTerminateHandler() { std::set_terminate(reportTermination); }

}  // namespace

extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  lastThrowSite = __builtin_return_address(0);
  __real___cxa_throw(object, type, destroy);
}
}
