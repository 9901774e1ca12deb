/*
 * Checks the calls between application and host code that change stacks. An entry loads its host
 * function's address and jumps to a thunk, which may move the call to the host stack, run the
 * hooks around it and clear leftover registers; callApp goes the other way and runs application
 * code on its own stack. Host functions here record their frame address and the shared state they
 * saw, and the tests compare these with the known stack ranges. Almost everything needs 32-bit
 * ARM; elsewhere only the mode without switching is tested. The switching state in fibreTable is
 * global, so tests restore what they change.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <functional>
#include <string>
#include <thread>

#include "core/callbacks.h"
#include "core/fibre.h"
#include "core/state.h"
#include "core/thunk.h"
#include "diag/message.h"

namespace {

extern "C" int64_t sevenWords(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                              uint32_t a6, uint32_t a7) {
  // The first six arguments become decimal digits from the units upwards, and the seventh fills
  // the high word. The arguments 1 to 7 give 654321 in the low word and 7 in the high word.
  return int64_t(a1 + 10 * a2 + 100 * a3 + 1000 * a4 + 10000 * a5 + 100000 * a6) +
         (int64_t(a7) << 32);
}

// Wherever stacks are not switched (the only mode of a build that cannot run
// modules), callApp is a plain call and entry points are the functions.
TEST(NoStackSwitch, CallAppCallsDirectlyAndEntriesAreTheFunctions) {
  // The switching byte is global, so its value is saved and put back at the end for the tests that
  // follow.
  uint8_t saved = fibreTable.stackSwitch.switching;
  fibreTable.stackSwitch.switching = 0;
  EXPECT_EQ(callApp(reinterpret_cast<const void*>(sevenWords), 1, 2, 3, 4, 5, 6, 7),
            int64_t(654321) + (int64_t(7) << 32));
  auto target = reinterpret_cast<const void*>(sevenWords);
  EXPECT_EQ(dynamicEntry(target, 8, 0, 0), target);
  EXPECT_EQ(dynamicEntry(nullptr, 8, 0, 0), nullptr);
  fibreTable.stackSwitch.switching = saved;
}

#if defined(__arm__)

std::string lastMessage;
int messages = 0;
// Takes the place of the error dialog: it records the message and answers "continue", so the code
// under test goes on after reporting.
int capture(const char* text, int) {
  lastMessage = text;
  ++messages;
  return ANSWER_CONTINUE;
}

extern "C" {
// Describes one call made through an entry and what came back from it. The addresses are held in
// 32-bit words, which suffices because this part is built for 32-bit ARM only.
struct ProbeCall {
  uint32_t entry;
  uint32_t registers[4];
  uint32_t stack[8];
  uint32_t returned[5];  // r0-r3, r12
  uint32_t kept[8];      // r4-r11
};
void probeCall(ProbeCall* call);
int64_t appProbe(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
int64_t appProbeThumb(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
extern uint32_t appProbeSeen[16];  // r0-r11, three stack words, sp
}

// What a host function saw of its call.
struct Seen {
  uintptr_t frame;
  uint8_t hostRunning;
  void* currentFunction;
  uint32_t args[12];
};
// Filled by hostTwelve from inside the call, possibly on another thread; the tests read it only
// after the call, or the thread, has ended.
Seen seen;

extern "C" int64_t hostTwelve(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                              uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8, uint32_t a9,
                              uint32_t a10, uint32_t a11) {
  // Under the ARM calling convention the first four arguments arrive in registers and the other
  // eight on the caller's stack, so a thunk that changes stacks has to carry those eight across.
  // The two halves of the result differ, which shows how many result words get back to the caller.
  seen.frame = uintptr_t(__builtin_frame_address(0));
  seen.hostRunning = fibreTable.stackSwitch.hostRunning;
  seen.currentFunction = core.currentFunction;
  uint32_t all[12] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
  memcpy(seen.args, all, sizeof all);
  return int64_t(0x0123456789ABCDEFLL);
}

class StackSwitching : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fibreStart(), 0);
    stackSwitchSetup();
    ASSERT_EQ(stackSwitchEnabled(), 1);
    // Entries are instructions written at run time, so the page has to be both writable and
    // executable.
    area = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    dynamicEntryAreaSet(area);
    errorSetPresenter(capture);
    messages = 0;
    core.currentFunction = nullptr;
  }
  void TearDown() override {
    errorSetPresenter(nullptr);
    dynamicEntryAreaSet(nullptr);
    munmap(area, 4096);
    fibreStop();
  }

  // Runs `body` as the application does: on a fibre of its own, with the
  // host stack position at the main fibre's saved context.
  void onApplicationFibre(std::function<void()> body) {
    // Lives on the main stack and is passed by pointer. This is sound because fibreSwitch comes
    // back only after the body has finished and the fibre has ended.
    struct Run {
      std::function<void()>* body;
      StackSwitching* self;
    } run{&body, this};
    Fibre* fibre = fibreCreate(
        [](void* argument) {
          auto* r = static_cast<Run*>(argument);
          // This is set inside the new fibre, because the main fibre's stack position is saved
          // only when it is switched away from.
          fibreTable.stackSwitch.hostStack = fibreTable.main->savedStack;
          (*r->body)();
        },
        kStack, &run, nullptr);
    ASSERT_NE(fibre, nullptr);
    appLow = uintptr_t(fibre->stackMemory);
    appHigh = appLow + kStack;
    fibreSwitch(fibre);
    // The main fibre is running again, so its saved position no longer marks a free spot on its
    // stack.
    fibreTable.stackSwitch.hostStack = 0;
  }

  bool onHostStack(uintptr_t address) const {
    // Stacks grow downwards, so a call moved to the host stack has its frame below the saved
    // position. The 256 KB limit keeps unrelated lower addresses, such as a fibre's stack, from
    // passing as the host's.
    uintptr_t top = fibreTable.main->savedStack;
    return address < top && address > top - 256 * 1024;
  }
  bool onApplicationStack(uintptr_t address) const { return address > appLow && address < appHigh; }

  static constexpr int32_t kStack = 64 * 1024;
  void* area = nullptr;
  uintptr_t appLow = 0, appHigh = 0;
};

// One row per thunk behaviour.
struct ThunkCase {
  const char* name;
  int switching;    // the byte the thunk is chosen for
  int switchingNow;  // the byte while it runs
  uint32_t resultSize;
  int isShort, light;
  bool hostStack, hooks, hostRunning;
};

// A full thunk looks at the switching byte while it runs, so with the byte off it calls in place.
// A short one is fixed when it is chosen: picked for byte 0, it stays on the application stack
// even though the byte is 1 by the time it runs.
const ThunkCase kThunkCases[] = {
    {"full, no result", 1, 1, 0, 0, 0, true, true, true},
    {"full, one word", 1, 1, 4, 0, 0, true, true, true},
    {"full, two words", 1, 1, 8, 0, 0, true, true, true},
    {"full light is a full call", 1, 1, 2, 0, 1, true, true, true},
    {"full with switching off", 1, 0, 8, 0, 0, false, true, false},
    {"short light, switched", 1, 1, 4, 1, 1, true, false, false},
    {"short light, direct", 0, 1, 8, 1, 1, false, false, false},
    {"short, switched", 1, 1, 0, 1, 0, true, true, false},
    {"short, direct", 0, 1, 4, 1, 0, false, true, false},
};

TEST_F(StackSwitching, EveryThunkKeepsItsStackArgumentsHooksAndRegisters) {
  for (const ThunkCase& row : kThunkCases) {
    SCOPED_TRACE(row.name);
    // The entry is built by hand so that the thunk matches the row. Its two instructions load
    // relative to the pc, which reads 8 bytes ahead in ARM state: the one at offset 0 fetches the
    // target at offset 8 into r12, and the one at offset 4 fetches the thunk at offset 12 into the
    // pc.
    auto* entry = static_cast<SwitchingEntry*>(area);
    *entry = {ENTRY_LOAD_R12, ENTRY_LOAD_PC, uint32_t(uintptr_t(&hostTwelve)),
              uint32_t(uintptr_t(thunkFor(row.switching, row.resultSize, row.isShort, row.light)))};
    // The instructions were written as data and each row reuses the same address, so without the
    // flush the processor could run stale ones.
    codeCacheFlush(area, entry + 1);
    ProbeCall call{};
    call.entry = uint32_t(uintptr_t(entry));
    for (uint32_t i = 0; i < 4; ++i) call.registers[i] = 100 + i;
    for (uint32_t i = 0; i < 8; ++i) call.stack[i] = 200 + i;
    seen = {};
    // A marker that no hook would write. A thunk without hooks must leave it alone, while one with
    // hooks puts the target there during the call and null afterwards.
    void* sentinel = reinterpret_cast<void*>(0x5EED);
    onApplicationFibre([&] {
      fibreTable.stackSwitch.switching = uint8_t(row.switchingNow);
      core.currentFunction = sentinel;
      probeCall(&call);
      // Put back to 1 for the next row, since the thunk is not meant to change this byte.
      fibreTable.stackSwitch.switching = 1;
    });

    EXPECT_EQ(onHostStack(seen.frame), row.hostStack);
    EXPECT_EQ(onApplicationStack(seen.frame), !row.hostStack);
    EXPECT_EQ(seen.hostRunning, row.hostRunning);
    EXPECT_EQ(fibreTable.stackSwitch.hostRunning, 0);
    EXPECT_EQ(seen.currentFunction, row.hooks ? reinterpret_cast<void*>(&hostTwelve) : sentinel);
    EXPECT_EQ(core.currentFunction, row.hooks ? nullptr : sentinel);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(seen.args[i], 100 + i);
    // Short thunks are for calls whose arguments fit in registers, so the stack words are checked
    // for full ones only.
    if (!row.isShort) {
      for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(seen.args[4 + i], 200 + i) << i;
    }
    // Sizes 1 to 4 take one register and larger ones two. The low half, 0x89ABCDEF, comes back in
    // r0. Result registers not in use must be zero, so that no leftover host value reaches the
    // application.
    uint32_t words = row.resultSize == 0 ? 0 : row.resultSize <= 4 ? 1 : 2;
    EXPECT_EQ(call.returned[0], words >= 1 ? 0x89ABCDEFu : 0u);
    EXPECT_EQ(call.returned[1], words == 2 ? 0x01234567u : 0u);
    if (!row.isShort) {
      EXPECT_EQ(call.returned[2], 0u);
      EXPECT_EQ(call.returned[3], 0u);
    }
    EXPECT_EQ(call.returned[4], 0u) << "r12";
    // r4 to r11 belong to the caller. Each is expected to hold its own number repeated, such as
    // 0x44444444 for r4, so a register lost or swapped by the thunk can be identified.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(call.kept[i], 0x11111111u * (i + 4)) << "r" << 4 + i;
  }
}

// A sound callback is called by the mixer on the stack of the thread that
// mixes: the audio thread while the main thread sits in a host call (so the
// host stack position is in use), or the main thread itself inside a host
// call when a recording mixes there. However deep the callback's frame, its
// host calls must stay on that stack: a call switched to the host stack
// position would write over the main thread's frames.
TEST_F(StackSwitching, CallsFromSoundCallbacksStayOnTheirStack) {
  // The rows cover the three kinds of thunk, all chosen with switching on, so each would move to
  // the host stack if the mixing mark were ignored.
  struct Row {
    const char* name;
    int isShort, light;
  } rows[] = {{"full", 0, 0}, {"short", 1, 0}, {"short light", 1, 1}};
  struct Where {
    const char* name;
    bool mainThread;
  } places[] = {{"on another thread", false}, {"on the main thread inside a mixing pass", true}};
  // Stands for the host stack in use; a switched call would land in it.
  static uint64_t hostStand[1024];
  uintptr_t standLow = uintptr_t(hostStand), standHigh = standLow + sizeof hostStand;
  for (const Where& where : places) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " " + where.name);
      auto* entry = static_cast<SwitchingEntry*>(area);
      *entry = {ENTRY_LOAD_R12, ENTRY_LOAD_PC, uint32_t(uintptr_t(&hostTwelve)),
                uint32_t(uintptr_t(thunkFor(1, 8, row.isShort, row.light)))};
      codeCacheFlush(area, entry + 1);
      ProbeCall call{};
      call.entry = uint32_t(uintptr_t(entry));
      for (uint32_t i = 0; i < 4; ++i) call.registers[i] = 100 + i;
      seen = {};
      void* sentinel = reinterpret_cast<void*>(0x5EED);
      core.currentFunction = sentinel;
      // The position is the upper end of the array because a stack grows downwards; a call that
      // switched would put its frame inside hostStand.
      fibreTable.stackSwitch.hostStack = standHigh;
      uintptr_t callerFrame = 0;
      auto callback = [&] {
        // Marks the calling thread as mixing for the length of the callback. It has to be called
        // on the thread that makes the host call, hence inside the lambda and not before the
        // thread starts.
        stackSwitchMixing(1);
        // A callback's 12 KB of locals between the mixer's frame and the call.
        volatile uint8_t locals[12 * 1024];
        // Writing a byte every 512 bytes makes the frame really occupy its 12 KB.
        for (size_t i = 0; i < sizeof locals; i += 512) locals[i] = uint8_t(i);
        callerFrame = uintptr_t(&locals[0]);
        probeCall(&call);
        stackSwitchMixing(0);
      };
      if (where.mainThread) {
        callback();
      } else {
        std::thread audio(callback);
        audio.join();
      }
      fibreTable.stackSwitch.hostStack = 0;
      EXPECT_FALSE(seen.frame >= standLow && seen.frame < standHigh) << "switched onto the host stack";
      // The host function's frame must lie just below the callback's own, within 4096 bytes, which
      // proves that the call continued on the same stack.
      EXPECT_LT(seen.frame, callerFrame);
      EXPECT_GT(seen.frame, callerFrame - 4096) << "not on the calling stack";
      EXPECT_EQ(seen.hostRunning, 0);
      EXPECT_EQ(fibreTable.stackSwitch.hostRunning, 0);
      // Hooks run only for calls from the main thread that aren't light. On the audio thread
      // core.currentFunction must keep the sentinel, as that field describes what the main thread
      // is doing.
      bool hooked = where.mainThread && !row.light;
      EXPECT_EQ(seen.currentFunction, hooked ? reinterpret_cast<void*>(&hostTwelve) : sentinel)
          << "the hooks belong to the main thread";
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(seen.args[i], 100 + i);
      EXPECT_EQ(call.returned[0], 0x89ABCDEFu);
      EXPECT_EQ(call.returned[1], 0x01234567u);
    }
  }
  // Once the pass is over the main thread switches again.
  ProbeCall call{};
  call.entry = uint32_t(uintptr_t(dynamicEntry(reinterpret_cast<const void*>(&hostTwelve), 8, 0, 0)));
  onApplicationFibre([&] {
    // Setting and clearing the mark before the call shows that clearing it brings switching back.
    stackSwitchMixing(1);
    stackSwitchMixing(0);
    probeCall(&call);
  });
  EXPECT_TRUE(onHostStack(seen.frame));
}

// A host function called through a full call that calls the application back.
struct Callback {
  const void* function;
  int64_t result;
  uintptr_t hostStackDuring;
  uint8_t hostRunningAfter;
};
// Carries the function to call into hostCallsBack and the findings out of it, because an entry
// called with no arguments has no other way to pass them.
Callback callback;

extern "C" int32_t hostCallsBack() {
  callback.result = callApp(callback.function, 11, 12, 13, 14, 15, 16, 17);
  // Read after callApp has returned: the host function is still running, so the flag must be 1
  // again even though application code ran in between.
  callback.hostRunningAfter = fibreTable.stackSwitch.hostRunning;
  return 0;
}

TEST_F(StackSwitching, CallAppRunsOnTheApplicationStackWithSevenArgumentsAndNoHostRegisters) {
  // Bit 0 of a function's address tells Thumb from ARM code, and callApp must enter the probe in
  // the right state for both.
  for (const void* function : {reinterpret_cast<const void*>(&appProbe),
                               reinterpret_cast<const void*>(&appProbeThumb)}) {
    bool thumb = (uintptr_t(function) & 1) != 0;
    SCOPED_TRACE(thumb ? "Thumb" : "ARM");
    callback = {function, 0, 0, 0};
    // Cleared for each round, so that values left by the ARM probe can't satisfy the checks for
    // the Thumb one.
    memset(appProbeSeen, 0, sizeof(uint32_t) * 16);
    void* entry = dynamicEntry(reinterpret_cast<const void*>(&hostCallsBack), 4, 0, 0);
    ASSERT_NE(entry, nullptr);
    uintptr_t hostStackBefore = 0;
    onApplicationFibre([&] {
      hostStackBefore = fibreTable.stackSwitch.hostStack;
      reinterpret_cast<int32_t (*)()>(entry)();
    });
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(appProbeSeen[i], 11 + i);
    // The first four arguments, 11 to 14, arrive in r0 to r3. The other three, 15 to 17, must have
    // been copied to the application's stack, where the probe finds them as its stack words.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(appProbeSeen[12 + i], 15 + i);
    if (thumb) {
      EXPECT_EQ(callback.result, int64_t(0x55556666) | (int64_t(7) << 32));
    } else {
      // callApp has to clear r4 to r11 before entering the application, so that no values of the
      // host's remain in them.
      for (uint32_t r = 4; r <= 11; ++r) EXPECT_EQ(appProbeSeen[r], 0u) << "r" << r;
      EXPECT_TRUE(onApplicationStack(appProbeSeen[15]));
      EXPECT_EQ(callback.result, int64_t(0x3333444411112222LL));
    }
    EXPECT_EQ(callback.hostRunningAfter, 1);
    EXPECT_EQ(fibreTable.stackSwitch.hostRunning, 0);
    EXPECT_EQ(messages, 0);
    (void)hostStackBefore;
  }
}

// Application code called back by the host, calling the host again.
uintptr_t outerFrame, innerFrame;
void* innerEntry;
extern "C" int32_t hostInner() {
  innerFrame = uintptr_t(__builtin_frame_address(0));
  return 5;
}
extern "C" int32_t appNested(uint32_t value) {
  return reinterpret_cast<int32_t (*)()>(innerEntry)() + int32_t(value);
}
extern "C" int32_t hostOuter() {
  outerFrame = uintptr_t(__builtin_frame_address(0));
  // Both positions are noted before the callback, which moves them while it runs. If one were not
  // restored, the next switch would land in the wrong place on that stack.
  uintptr_t hostStack = fibreTable.stackSwitch.hostStack;
  uintptr_t appStack = fibreTable.stackSwitch.appStack;
  int32_t result = int32_t(callApp(reinterpret_cast<const void*>(&appNested), 30));
  // Everything is as it was once the application has returned.
  EXPECT_EQ(fibreTable.stackSwitch.hostStack, hostStack);
  EXPECT_EQ(fibreTable.stackSwitch.appStack, appStack);
  return result;
}

TEST_F(StackSwitching, HostCallsMadeFromACallbackLandBelowTheCallingHostFrame) {
  innerEntry = dynamicEntry(reinterpret_cast<const void*>(&hostInner), 4, 0, 0);
  void* outer = dynamicEntry(reinterpret_cast<const void*>(&hostOuter), 4, 0, 0);
  ASSERT_NE(innerEntry, nullptr);
  ASSERT_NE(outer, nullptr);
  int32_t result = 0;
  onApplicationFibre([&] { result = reinterpret_cast<int32_t (*)()>(outer)(); });
  // hostInner returns 5 and appNested adds its argument 30.
  EXPECT_EQ(result, 35);
  EXPECT_TRUE(onHostStack(outerFrame));
  EXPECT_TRUE(onHostStack(innerFrame));
  // The inner call must start below hostOuter's frame. Had it started from the position of the
  // first switch, it would have overwritten that frame while hostOuter was still waiting.
  EXPECT_LT(innerFrame, outerFrame);
  EXPECT_EQ(fibreTable.stackSwitch.appStack, 0u);
}

// The test runs on the main fibre without a full host call in progress, so callApp has no
// application stack to go to. It reports this once, still calls the function with all seven
// arguments, and leaves hostRunning at 0.
TEST_F(StackSwitching, CallAppWithoutAFullHostCallReportsAndCallsInPlace) {
  EXPECT_EQ(callApp(reinterpret_cast<const void*>(sevenWords), 1, 2, 3, 4, 5, 6, 7),
            int64_t(654321) + (int64_t(7) << 32));
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(lastMessage, "stack switch error");
  EXPECT_EQ(fibreTable.stackSwitch.hostRunning, 0);
}

TEST_F(StackSwitching, DynamicEntriesAreReusedPerTargetUntilTheAreaIsFull) {
  auto target = reinterpret_cast<const void*>(&hostTwelve);
  auto* first = static_cast<SwitchingEntry*>(dynamicEntry(target, 4, 1, 1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<void*>(first), area);
  EXPECT_EQ(first->loadTarget, 0xE59FC000u);
  EXPECT_EQ(first->jumpThunk, 0xE59FF000u);
  EXPECT_EQ(first->target, uint32_t(uintptr_t(target)));
  EXPECT_EQ(first->thunk, uint32_t(uintptr_t(thunkFor(1, 4, 1, 1))));
  // The target alone identifies an entry. The different result size and flags are ignored, and the
  // thunk chosen the first time stays in use.
  EXPECT_EQ(dynamicEntry(target, 8, 0, 0), first);
  // 127 more targets fill the area; the next one finds no room.
  static char targets[DYNAMIC_ENTRIES];
  // The addresses only need to differ, as none of these entries is called. Index 0 is left out
  // because hostTwelve already holds the first entry, which keeps target 0 new for the check on a
  // full area.
  for (uint32_t i = 1; i < DYNAMIC_ENTRIES; ++i) {
    ASSERT_EQ(dynamicEntry(&targets[i], 0, 0, 0), first + i) << i;
  }
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(dynamicEntry(&targets[0], 0, 0, 0), nullptr);
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(lastMessage, "Out of dynamic callback space!");
  // A full area refuses only new targets; those already entered are still found.
  EXPECT_EQ(dynamicEntry(&targets[5], 0, 0, 0), first + 5);
}

// A full call takes no account of the switching byte when the thunk is chosen. Results of 1 and 4
// bytes share a thunk, as do 5 and 8, while no result has one of its own, and for short calls both
// the byte and "light" make a difference.
TEST_F(StackSwitching, ChoosesAThunkPerBehaviourAndResultSize) {
  // A full call is one thunk whatever "light" says; sizes above 4 are two words.
  EXPECT_EQ(thunkFor(1, 4, 0, 1), thunkFor(1, 4, 0, 0));
  EXPECT_EQ(thunkFor(0, 4, 0, 0), thunkFor(1, 4, 0, 0));
  EXPECT_EQ(thunkFor(1, 5, 1, 1), thunkFor(1, 8, 1, 1));
  EXPECT_EQ(thunkFor(1, 1, 1, 1), thunkFor(1, 4, 1, 1));
  EXPECT_NE(thunkFor(1, 4, 1, 1), thunkFor(1, 4, 1, 0));
  EXPECT_NE(thunkFor(1, 4, 1, 1), thunkFor(0, 4, 1, 1));
  EXPECT_NE(thunkFor(1, 0, 0, 0), thunkFor(1, 4, 0, 0));
}

#endif  // __arm__

}  // namespace
