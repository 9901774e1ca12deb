// Host calls from a module against local calls in the same module, in one
// run: a million calls each of a local function, of the same function
// through a pointer, of a full-call slot (ruqDeviceWake, flags 0x00), of a
// short slot (ruqDevicePauseRequested, 0x11) and of a short light slot
// (ruqTimerGetInt, 0x54), the kinds taking turns round after round.
//
// Beside them, the least any import can cost: the same local function
// behind an entry of the import form (load r12, load the program counter)
// whose second load lands on the function itself, no thunk between. The
// emulator chains direct branches only within a 4 KiB page and resolves
// every other jump, a return included, through a lookup, so the times go
// by the jumps a call makes: a local call makes one, a call through a
// pointer two, the bare entry three, and every thunk five (into the entry,
// into the thunk, into the function, back into the thunk, back).
#include <stdint.h>
#include <stdio.h>

#include <ruq/ruq.h>

#ifndef CALLS
#define CALLS 1000000
#endif
#ifndef ROUNDS
#define ROUNDS 15
#endif

static volatile int32_t sink;
static int32_t localValue = 1;

// The peer: as little work as the host functions do.
__attribute__((noinline)) static int32_t localCall(int32_t property) {
  __asm__ volatile("");
  return property == 0 ? localValue : -1;
}

static int64_t timeLocal(void) {
  int64_t start = ruqTimerGetMs();
  int32_t total = 0;
  for (int i = 0; i < CALLS; i++) total += localCall(0);
  sink = total;
  return ruqTimerGetMs() - start;
}

static int32_t (*volatile localPointer)(int32_t) = localCall;

static int64_t timeThrough(int32_t (*call)(int32_t)) {
  int64_t start = ruqTimerGetMs();
  int32_t total = 0;
  for (int i = 0; i < CALLS; i++) total += call(0);
  sink = total;
  return ruqTimerGetMs() - start;
}

// A page of its own, so that no write to a neighbouring variable makes the
// emulator throw the entry's translation away.
static uint32_t bareEntry[4] __attribute__((aligned(4096)));
// Called through a pointer: to the emulator a branch to another page and a
// branch through a register are the same lookup.
static int32_t (*volatile bareEntryCall)(int32_t);

static void bareEntryPrepare(void) {
  bareEntry[0] = 0xE59FC000;  // ldr r12, [pc, #0]
  bareEntry[1] = 0xE59FF000;  // ldr pc, [pc, #0]
  bareEntry[2] = (uint32_t)(uintptr_t)localCall;
  bareEntry[3] = (uint32_t)(uintptr_t)localCall;
  __builtin___clear_cache((char*)bareEntry, (char*)(bareEntry + 4));
  bareEntryCall = (int32_t(*)(int32_t))(uintptr_t)bareEntry;
}

static int64_t timeFull(void) {
  int64_t start = ruqTimerGetMs();
  for (int i = 0; i < CALLS; i++) ruqDeviceWake();
  return ruqTimerGetMs() - start;
}

static int64_t timeShort(void) {
  int64_t start = ruqTimerGetMs();
  int32_t total = 0;
  for (int i = 0; i < CALLS; i++) total += ruqDevicePauseRequested();
  sink = total;
  return ruqTimerGetMs() - start;
}

static int64_t timeShortLight(void) {
  int64_t start = ruqTimerGetMs();
  int32_t total = 0;
  for (int i = 0; i < CALLS; i++) total += ruqTimerGetInt(0);
  sink = total;
  return ruqTimerGetMs() - start;
}

// Hundredths of a ratio, as text.
static void ratio(char* out, int64_t part, int64_t whole) {
  int64_t hundredths = whole > 0 ? part * 100 / whole : 0;
  sprintf(out, "%d.%02d", (int)(hundredths / 100), (int)(hundredths % 100));
}

static void keepLeast(int64_t* least, int64_t value) {
  if (*least < 0 || value < *least) *least = value;
}

int main(void) {
  // The least time of each kind over the rounds: the machine's other work
  // only ever adds to a round's time.
  bareEntryPrepare();
  int64_t local = -1, pointer = -1, bare = -1, full = -1, shortCall = -1, shortLight = -1;
  for (int round = 0; round < ROUNDS; round++) {
    keepLeast(&local, timeLocal());
    keepLeast(&pointer, timeThrough(localPointer));
    keepLeast(&bare, timeThrough(bareEntryCall));
    keepLeast(&full, timeFull());
    keepLeast(&shortCall, timeShort());
    keepLeast(&shortLight, timeShortLight());
  }
  char a[16], b[16], c[16], d[16], e[16];
  ratio(a, pointer, local);
  ratio(e, bare, local);
  ratio(b, full, local);
  ratio(c, shortCall, local);
  ratio(d, shortLight, local);
  printf("host calls, ms per million calls (least of %d rounds):\n", ROUNDS);
  printf("  local function    %5d\n", (int)local);
  printf("  through a pointer %5d  %sx local\n", (int)pointer, a);
  printf("  bare import entry %5d  %sx local (no thunk: the least an import costs)\n", (int)bare, e);
  printf("  full call         %5d  %sx local (goal: at most 4x)\n", (int)full, b);
  printf("  short call        %5d  %sx local\n", (int)shortCall, c);
  printf("  short light call  %5d  %sx local (goal: at most 2x)\n", (int)shortLight, d);
  return 0;
}
