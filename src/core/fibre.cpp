#include "core/fibre.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "core/device.h"
#include "core/state.h"
#include "memory/memory.h"

#if defined(__arm__)
#define FIBRE_ARM 1
#else
#define FIBRE_ARM 0
#include <ucontext.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FIBRE_ASAN 1
#endif
#endif
#ifndef FIBRE_ASAN
#define FIBRE_ASAN 0
#endif
#if FIBRE_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

FibreTable fibreTable;

#if FIBRE_ARM
static_assert(offsetof(Fibre, savedStack) == FIBRE_SAVED_STACK, "switch code reads it");
static_assert(offsetof(FibreTable, stackSwitch) == FIBRE_TABLE_STACK_SWITCH, "thunks read it");
static_assert(offsetof(StackSwitchState, hostStack) == SS_HOST_STACK, "thunks read it");
static_assert(offsetof(StackSwitchState, appStack) == SS_APP_STACK, "thunks read it");
static_assert(offsetof(StackSwitchState, mainThread) == SS_MAIN_THREAD, "thunks read it");
static_assert(offsetof(StackSwitchState, mixerThread) == SS_MIXER_THREAD, "thunks read it");
static_assert(offsetof(StackSwitchState, switching) == SS_SWITCHING, "thunks read it");
static_assert(offsetof(StackSwitchState, hostRunning) == SS_HOST_RUNNING, "thunks read it");
static_assert(sizeof(Fibre) == 24, "six words");
#endif

namespace {

constexpr uint32_t ONCE_FIBRE = 23;

// The spare word of a record says whether its stack is ours to release.
constexpr uint32_t STACK_OWNED = 1;

// Ten words of saved registers (r4 to r12, lr) plus room above them; a new
// fibre's first frame sits this far below the top of its stack.
constexpr uintptr_t START_FRAME_DEPTH = 68;

Fibre* takeSlot() {
  for (uint32_t tries = 0; tries < FIBRE_SLOTS; ++tries) {
    uint32_t slot = (fibreTable.nextSlot + tries) % FIBRE_SLOTS;
    if (fibreTable.inUse[slot]) continue;
    fibreTable.inUse[slot] = 1;
    fibreTable.nextSlot = slot + 1;
    Fibre* fibre = &fibreTable.slots[slot];
    memset(fibre, 0, sizeof *fibre);
    return fibre;
  }
  return nullptr;
}

void releaseSlot(Fibre* fibre) {
  fibreTable.inUse[fibre - fibreTable.slots] = 0;
  memset(fibre, 0, sizeof *fibre);
}

void releaseStack(Fibre* fibre) {
  if (fibre->spare & STACK_OWNED) ruqFreeOSGuarded(fibre->stackMemory);
}

void adoptRunningContext() {
  if (fibreTable.current) return;
  Fibre* fibre = takeSlot();
  if (!fibre) return;
  fibre->stackSize = -1;
  fibreTable.current = fibreTable.main = fibre;
}

// Where every new fibre begins: its entry, then back to the main fibre.
void runEntry() {
  Fibre* self = fibreTable.current;
  self->entry(self->argument);
  fibreExitTo(fibreTable.main);
  // Only a fibre whose main fibre vanished gets here; it has nowhere to return to.
  abort();
}

}  // namespace

// ---------------------------------------------------------------------------
// The context switch itself: ARM assembly in fibre_arm.S, or the platform's
// context functions in a build that runs no modules.
#if FIBRE_ARM

extern "C" {
void fibreSwitchContext(uintptr_t* saveStack, uintptr_t resumeStack);
[[noreturn]] void fibreExitContext(uintptr_t resumeStack, Fibre* resumed);
void fibreTrampoline();

// Runs on the resumed fibre's stack, just below its saved registers, so the
// dying stack can be released.
void fibreExitFinish(Fibre* resumed) {
  Fibre* dying = fibreTable.current;
  releaseStack(dying);
  releaseSlot(dying);
  fibreTable.current = resumed;
}

void fibreTrampolineEntry() { runEntry(); }
}

namespace {

void preparePlatform(Fibre* fibre) {
  uintptr_t top = uintptr_t(fibre->stackMemory) + uint32_t(fibre->stackSize);
  uintptr_t frame = (top - START_FRAME_DEPTH) & ~uintptr_t(7);
  auto* words = reinterpret_cast<uint32_t*>(frame);
  memset(words, 0, 36);  // r4 to r12
  words[9] = uint32_t(uintptr_t(&fibreTrampoline));  // lr: where the first resume lands
  fibre->savedStack = frame;
}

void switchPlatform(Fibre* from, Fibre* to) { fibreSwitchContext(&from->savedStack, to->savedStack); }

[[noreturn]] void exitPlatform(Fibre*, Fibre* to) { fibreExitContext(to->savedStack, to); }

void forgetPlatform(Fibre*) {}

}  // namespace

#else  // the platform's context switch

namespace {

struct NativeContext {
  ucontext_t context;
#if FIBRE_ASAN
  const void* stackBottom;
  size_t stackSize;
  void* fakeStack;
#endif
};
NativeContext contexts[FIBRE_SLOTS];
// A fibre that exited: its stack is released by whichever fibre runs next,
// since nobody can release the stack it stands on.
Fibre* pendingRelease;
// The fibre that switched last, for the one it resumed.
Fibre* switchedFrom;

NativeContext& contextOf(Fibre* fibre) { return contexts[fibre - fibreTable.slots]; }

void beforeSwitch(Fibre* from, Fibre* to, bool dying) {
  switchedFrom = from;
#if FIBRE_ASAN
  NativeContext& next = contextOf(to);
  __sanitizer_start_switch_fiber(dying ? nullptr : &contextOf(from).fakeStack, next.stackBottom,
                                 next.stackSize);
#else
  (void)to;
  (void)dying;
#endif
}

// Every resumed fibre passes here first.
void afterSwitch(Fibre* self) {
  Fibre* previous = switchedFrom;
#if FIBRE_ASAN
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(contextOf(self).fakeStack, &bottom, &size);
  // The main fibre's bounds become known when it is first left.
  if (previous && previous->stackSize == -1) {
    contextOf(previous).stackBottom = bottom;
    contextOf(previous).stackSize = size;
  }
#else
  (void)self;
  (void)previous;
#endif
  if (Fibre* dying = pendingRelease) {
    pendingRelease = nullptr;
    releaseStack(dying);
    releaseSlot(dying);
  }
}

void nativeTrampoline() {
  afterSwitch(fibreTable.current);
  runEntry();
}

void preparePlatform(Fibre* fibre) {
  NativeContext& native = contextOf(fibre);
  memset(&native, 0, sizeof native);
  getcontext(&native.context);
  native.context.uc_stack.ss_sp = fibre->stackMemory;
  native.context.uc_stack.ss_size = size_t(fibre->stackSize);
  native.context.uc_link = nullptr;
  makecontext(&native.context, nativeTrampoline, 0);
#if FIBRE_ASAN
  native.stackBottom = fibre->stackMemory;
  native.stackSize = size_t(fibre->stackSize);
#endif
  fibre->savedStack = uintptr_t(&native.context);
}

void switchPlatform(Fibre* from, Fibre* to) {
  from->savedStack = uintptr_t(&contextOf(from).context);
  beforeSwitch(from, to, false);
  swapcontext(&contextOf(from).context, &contextOf(to).context);
  afterSwitch(from);
}

[[noreturn]] void exitPlatform(Fibre* dying, Fibre* to) {
  pendingRelease = dying;
  fibreTable.current = to;
  beforeSwitch(dying, to, true);
  setcontext(&contextOf(to).context);
  abort();
}

void forgetPlatform(Fibre* fibre) { memset(&contextOf(fibre), 0, sizeof(NativeContext)); }

}  // namespace

#endif

// ---------------------------------------------------------------------------

bool fibreValid(const Fibre* fibre) {
  if (!fibre) return false;
  uintptr_t offset = uintptr_t(fibre) - uintptr_t(fibreTable.slots);
  if (offset >= sizeof fibreTable.slots || offset % sizeof(Fibre) != 0) return false;
  return fibreTable.inUse[offset / sizeof(Fibre)] != 0;
}

int fibreStart() {
  stateOnceInit(ONCE_FIBRE, &fibreTable, sizeof fibreTable);
  adoptRunningContext();
  return 0;
}

void fibreStop() {
  for (Fibre& fibre : fibreTable.slots) {
    if (!fibreValid(&fibre) || &fibre == fibreTable.current || &fibre == fibreTable.main) continue;
    releaseStack(&fibre);
    forgetPlatform(&fibre);
  }
  memset(&fibreTable, 0, sizeof fibreTable);
  stateOnceClear(ONCE_FIBRE);
}

Fibre* fibreCurrent() {
  adoptRunningContext();
  return fibreTable.current;
}

Fibre* fibreCreate(FibreEntry entry, int32_t stackSize, void* argument, void* stackMemory) {
  adoptRunningContext();
  // A stack that cannot even hold the start frame would be written below its start.
  if (stackSize < int32_t(START_FRAME_DEPTH)) return nullptr;
  Fibre* fibre = takeSlot();
  if (!fibre) return nullptr;
  if (!stackMemory) {
    stackMemory = ruqMallocOSGuarded(uint32_t(stackSize), "Stack", 0);
    if (!stackMemory) {
      releaseSlot(fibre);
      return nullptr;
    }
    fibre->spare = STACK_OWNED;
  }
  memset(stackMemory, 0, size_t(stackSize));
  fibre->stackMemory = stackMemory;
  fibre->stackSize = stackSize;
  fibre->entry = entry;
  fibre->argument = argument;
  preparePlatform(fibre);
  return fibre;
}

void fibreSwitch(Fibre* fibre) {
  Fibre* from = fibreTable.current;
  if (!from || fibre == from || !fibreValid(fibre)) return;
  fibreTable.current = fibre;
  switchPlatform(from, fibre);
}

void fibreExitTo(Fibre* fibre) {
  Fibre* dying = fibreTable.current;
  if (!fibre || fibre == dying || dying == fibreTable.main || !fibreValid(fibre)) return;
  exitPlatform(dying, fibre);
}

const Device fibreDevice = {
    .name = "Fibre",
    .switchBit = SW_FIBRE,
    .onFailure = StartFailure::Required,
    .start = fibreStart,
    .stop = fibreStop,
};
