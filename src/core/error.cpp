#include "core/error.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ruq/errors.h>

#include "core/state.h"

namespace {

constexpr int kBlockReports = DEV_LAST + 1;

struct ErrorBlock {
  ErrorReport reports[kBlockReports];
};

pthread_key_t errorKey;
// The main thread's block is never allocated: made at its first error, it
// could not be made once memory has run out, and that error, the
// out-of-memory one among them, would be lost without a trace.
ErrorBlock mainBlock;
// Read by every thread that reports; set and cleared on the main thread while
// no other thread reports (the audio and lookup threads stop first).
bool errorKeyValid = false;
ExtensionErrorLookup extensionLookup = nullptr;

// The recording counter and internal-call depth in the core state belong to
// the main thread, where the application runs. Another thread (the audio
// mixer, a host-name lookup) records while an application runs, outside its
// own suspend brackets, and never touches the main thread's words: its
// brackets and its guard against nested reports are its own.
int32_t appRecording = 0;  // how many errorEnableForApp calls are in force

struct ThreadRecording {
  int8_t onMain;      // 0 not known yet, 1 main thread, -1 another
  uint8_t reporting;  // inside errorSet on another thread
  int32_t suspended;  // suspend brackets open on another thread
};
thread_local ThreadRecording self;

// The main thread's own stack, once known: a stack position inside it can
// only be the main thread's, which spares the thread-local lookup (a costly
// call on ARMv6, made for every byte the configuration reader takes).
uintptr_t mainStackLow = 0;
uintptr_t mainStackSize = 0;

bool onMainThreadSlow() {
  if (self.onMain == 0) {
    self.onMain = syscall(SYS_gettid) == getpid() ? 1 : -1;
    // The kernel puts the program's file name at the top of the main stack,
    // above every frame; asking the thread library instead
    // (pthread_getattr_np) reads and parses /proc/self/maps, a large part of
    // the start under emulation. Without a stack limit the stack may run
    // down to the next mapping, where later mappings (other threads' stacks)
    // may go: only the top 8 MiB, reserved for the stack under the usual
    // limit, count.
    const uintptr_t top = uintptr_t(getauxval(AT_EXECFN));
    if (self.onMain > 0 && top != 0) {
      constexpr size_t kTrusted = size_t(8) << 20;
      size_t size = kTrusted;
      struct rlimit limit;
      if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size) {
        size = size_t(limit.rlim_cur);
      }
      if (top > size) {
        __atomic_store_n(&mainStackLow, top - size, __ATOMIC_RELAXED);
        __atomic_store_n(&mainStackSize, uintptr_t(size), __ATOMIC_RELEASE);
      }
    }
  }
  return self.onMain > 0;
}

bool onMainThread() {
  volatile char probe = 0;
  uintptr_t here = uintptr_t(&probe);
  uintptr_t size = __atomic_load_n(&mainStackSize, __ATOMIC_ACQUIRE);
  if (here - __atomic_load_n(&mainStackLow, __ATOMIC_RELAXED) < size) return true;
  return onMainThreadSlow();
}

bool keyValid() { return __atomic_load_n(&errorKeyValid, __ATOMIC_ACQUIRE); }

// The calling thread's block; created on first use when `create` is set.
// Errors of the audio and network threads land in their own blocks.
ErrorBlock* threadBlock(bool create) {
  if (!keyValid()) return nullptr;
  if (onMainThread()) return &mainBlock;
  auto* block = static_cast<ErrorBlock*>(pthread_getspecific(errorKey));
  if (block || !create) return block;
  block = static_cast<ErrorBlock*>(calloc(1, sizeof(ErrorBlock)));
  if (block && pthread_setspecific(errorKey, block) != 0) {
    free(block);
    block = nullptr;
  }
  return block;
}

ErrorReport* reportFor(uint32_t device, bool create) {
  if (device <= DEV_LAST) {
    ErrorBlock* block = threadBlock(create);
    return block ? &block->reports[device] : nullptr;
  }
  return extensionLookup ? extensionLookup(device) : nullptr;
}

}  // namespace

namespace {

void store(uint32_t device, int32_t code, int32_t severity) {
  if (ErrorReport* report = reportFor(device, true)) {
    report->code = code;
    report->severity = severity;
  }
}

}  // namespace

int errorSet(uint32_t device, int32_t code, int32_t severity) {
  if (onMainThread()) {
    if (core.errorCounter <= 0) return 0;
    // Nothing reached from here may record a second report.
    core.errorCounter--;
    store(device, code, severity);
    core.errorCounter++;
    return 0;
  }
  if (self.reporting || self.suspended > 0 || __atomic_load_n(&appRecording, __ATOMIC_ACQUIRE) <= 0)
    return 0;
  self.reporting = 1;
  store(device, code, severity);
  self.reporting = 0;
  return 0;
}

int32_t errorPeek(uint32_t device, const char** text) {
  if (text) *text = "";
  ErrorReport* report = reportFor(device, false);
  return report ? report->code : ERR_NONE;
}

int32_t errorTake(uint32_t device) {
  ErrorReport* report = reportFor(device, false);
  if (!report) return ERR_NONE;
  int32_t code = report->code;
  report->code = ERR_NONE;
  return code;
}

int32_t errorSeverity(uint32_t device) {
  ErrorReport* report = reportFor(device, false);
  return report ? report->severity : 0;
}

void errorSuspend() {
  if (!onMainThread()) {
    self.suspended++;
    return;
  }
  core.errorCounter--;
  core.internalDepth++;
}

void errorResume() {
  if (!onMainThread()) {
    self.suspended--;
    return;
  }
  core.errorCounter++;
  core.internalDepth--;
}

int32_t errorEnableForApp() {
  __atomic_fetch_add(&appRecording, 1, __ATOMIC_RELEASE);
  return core.errorCounter++;
}

void errorDisableForApp() {
  __atomic_fetch_sub(&appRecording, 1, __ATOMIC_RELEASE);
  core.errorCounter--;
}

int32_t errorInternalDepth() { return onMainThread() ? core.internalDepth : self.suspended; }

void errorSetExtensionLookup(ExtensionErrorLookup lookup) { extensionLookup = lookup; }

int errorDeviceStart() {
  if (keyValid()) return 0;
  if (pthread_key_create(&errorKey, free) != 0) return 1;
  __atomic_store_n(&errorKeyValid, true, __ATOMIC_RELEASE);
  return 0;
}

void errorDeviceStop() {
  if (!keyValid()) return;
  // The key's destructor only runs at thread exit; this thread's block goes now.
  free(pthread_getspecific(errorKey));
  memset(&mainBlock, 0, sizeof mainBlock);
  __atomic_store_n(&errorKeyValid, false, __ATOMIC_RELEASE);
  pthread_key_delete(errorKey);
}

// Every device's GetError / GetErrorString pair.
#define RUQ_DEVICE_ERRORS(Name, id)                                 \
  extern "C" int32_t ruq##Name##GetError(void) { return errorTake(id); } \
  extern "C" const char* ruq##Name##GetErrorString(void) { return ""; }

RUQ_DEVICE_ERRORS(Accelerometer, DEV_ACCELEROMETER)
RUQ_DEVICE_ERRORS(Audio, DEV_AUDIO)
RUQ_DEVICE_ERRORS(Camera, DEV_CAMERA)
RUQ_DEVICE_ERRORS(Compression, DEV_COMPRESSION)
RUQ_DEVICE_ERRORS(Config, DEV_CONFIG)
RUQ_DEVICE_ERRORS(Crypto, DEV_CRYPTO)
RUQ_DEVICE_ERRORS(Debug, DEV_DEBUG)
RUQ_DEVICE_ERRORS(Device, DEV_DEVICE)
RUQ_DEVICE_ERRORS(Ext, DEV_EXT)
RUQ_DEVICE_ERRORS(File, DEV_FILE)
RUQ_DEVICE_ERRORS(GL, DEV_GL)
RUQ_DEVICE_ERRORS(Keyboard, DEV_KEYBOARD)
RUQ_DEVICE_ERRORS(Memory, DEV_MEMORY)
RUQ_DEVICE_ERRORS(Pointer, DEV_POINTER)
RUQ_DEVICE_ERRORS(SecureStorage, DEV_SECURE_STORAGE)
RUQ_DEVICE_ERRORS(Socket, DEV_SOCKET)
RUQ_DEVICE_ERRORS(Sound, DEV_SOUND)
RUQ_DEVICE_ERRORS(Surface, DEV_SURFACE)
RUQ_DEVICE_ERRORS(Timer, DEV_TIMER)
RUQ_DEVICE_ERRORS(Vibra, DEV_VIBRA)
RUQ_DEVICE_ERRORS(Video, DEV_VIDEO)
