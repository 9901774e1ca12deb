#include "core/thunk.h"

#include <stddef.h>
#include <string.h>

#include "config/config.h"
#include "core/arm_rules.h"
#include "core/fibre.h"
#include "core/state.h"
#include "core/callbacks.h"
#include "diag/message.h"

#if defined(__arm__)
#define THUNKS_ARM 1
#else
#define THUNKS_ARM 0
#endif

#if THUNKS_ARM
static_assert(offsetof(CoreState, currentFunction) == CORE_CURRENT_FUNCTION, "hooks write it");

extern "C" {
// The routines of thunk_arm.S, by result words 0, 1, 2.
void thunkFull0(), thunkFull1(), thunkFull2();
void thunkShortSwitch0(), thunkShortSwitch1(), thunkShortSwitch2();
void thunkShortLightSwitch0(), thunkShortLightSwitch1(), thunkShortLightSwitch2();
void thunkShortDirect0(), thunkShortDirect1(), thunkShortDirect2();
void thunkShortLightDirect0(), thunkShortLightDirect1(), thunkShortLightDirect2();
uintptr_t threadRegister();

// callApp found no full host call in progress: the host was reached without
// the thunk that makes the application's stack position known.
void callAppSwitchError() { errorMessageAndBreak("stack switch error"); }
}
#endif

namespace {

struct DynamicArea {
  SwitchingEntry* entries;  // DYNAMIC_ENTRIES of them, or null
};
DynamicArea dynamicArea;

#if THUNKS_ARM
using Thunk = void (*)();
// [switching][light][result words]
const Thunk shortThunks[2][2][3] = {
    {{thunkShortDirect0, thunkShortDirect1, thunkShortDirect2},
     {thunkShortLightDirect0, thunkShortLightDirect1, thunkShortLightDirect2}},
    {{thunkShortSwitch0, thunkShortSwitch1, thunkShortSwitch2},
     {thunkShortLightSwitch0, thunkShortLightSwitch1, thunkShortLightSwitch2}},
};
const Thunk fullThunks[3] = {thunkFull0, thunkFull1, thunkFull2};
#endif

int resultWords(uint32_t resultSize) {
  if (resultSize == 0) return 0;
  return resultSize <= 4 ? 1 : 2;
}

}  // namespace

const void* thunkFor(int switching, uint32_t resultSize, int isShort, int light) {
#if THUNKS_ARM
  int words = resultWords(resultSize & 0x0F);
  // A full call decides about switching as it runs; light makes no difference to it.
  if (!isShort) return reinterpret_cast<const void*>(fullThunks[words]);
  return reinterpret_cast<const void*>(shortThunks[switching ? 1 : 0][light ? 1 : 0][words]);
#else
  (void)switching, (void)resultSize, (void)isShort, (void)light, (void)resultWords;
  return nullptr;
#endif
}

uint8_t stackSwitchEnabled() { return fibreTable.stackSwitch.switching; }

void stackSwitchSetup() {
  StackSwitchState& state = fibreTable.stackSwitch;
#if THUNKS_ARM
  state.switching = configGetRuqBool("StackSwitch", 1) != 0;
  state.mainThread = threadRegister();
#else
  // Only ARM code is ever run as an application; nothing here can switch.
  state.switching = 0;
  state.mainThread = 0;
#endif
  state.hostStack = 0;
}

void stackSwitchMixing(int mixing) {
#if THUNKS_ARM
  // Written by the mixing thread, read by thunks on any thread: one word.
  __atomic_store_n(&fibreTable.stackSwitch.mixerThread, mixing ? threadRegister() : 0, __ATOMIC_RELAXED);
#else
  (void)mixing;
#endif
}

void codeCacheFlush(void* start, void* end) {
  __builtin___clear_cache(static_cast<char*>(start), static_cast<char*>(end));
}

void dynamicEntryAreaSet(void* area) {
  dynamicArea.entries = static_cast<SwitchingEntry*>(area);
  if (!area) return;
  armRuleWordAligned(area);
  for (uint32_t i = 0; i < DYNAMIC_ENTRIES; ++i) {
    dynamicArea.entries[i] = {ENTRY_LOAD_R12, ENTRY_LOAD_PC, 0, 0};
  }
  codeCacheFlush(area, static_cast<uint8_t*>(area) + DYNAMIC_AREA_SIZE);
}

void* dynamicEntry(const void* target, uint32_t resultSize, int isShort, int light) {
  if (!target || !stackSwitchEnabled()) return const_cast<void*>(target);
  SwitchingEntry* entries = dynamicArea.entries;
  SwitchingEntry* free = nullptr;
  if (entries) {
    uint32_t wanted = uint32_t(uintptr_t(target));
    for (uint32_t i = 0; i < DYNAMIC_ENTRIES; ++i) {
      if (entries[i].target == wanted) return &entries[i];
      if (!free && entries[i].target == 0) free = &entries[i];
    }
  }
  if (!free) {
    errorMessageAndBreak("Out of dynamic callback space!");
    return nullptr;
  }
  free->loadTarget = ENTRY_LOAD_R12;
  free->jumpThunk = ENTRY_LOAD_PC;
  free->thunk = uint32_t(uintptr_t(thunkFor(1, resultSize, isShort, light)));
  free->target = uint32_t(uintptr_t(target));
  uintptr_t page = uintptr_t(free) & ~uintptr_t(4095);
  codeCacheFlush(reinterpret_cast<void*>(page), reinterpret_cast<void*>(page + 4096));
  return free;
}

#if !THUNKS_ARM
// Without stack switching an application function is an ordinary call. The
// function's own signature is not known here (callers pass one to seven
// words), so the call-type check of the sanitizer cannot apply to it.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
extern "C" int64_t callApp(const void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                           uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7) {
  using AnyFunction = int64_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                  uintptr_t, uintptr_t);
  return reinterpret_cast<AnyFunction>(const_cast<void*>(function))(a1, a2, a3, a4, a5, a6, a7);
}
#endif
