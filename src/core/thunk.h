// Application-to-host calls: the thunks behind import entries and dynamic
// entry points, which move a host call onto the host's stack and back.
#pragma once

#include <stddef.h>
#include <stdint.h>

// An entry that loads its target into r12 and jumps to its thunk: the
// import entry with stack switching, and every dynamic entry point.
constexpr uint32_t ENTRY_LOAD_R12 = 0xE59FC000;  // ldr r12, [pc, #0]  (the target, two words on)
constexpr uint32_t ENTRY_LOAD_PC = 0xE59FF000;   // ldr pc, [pc, #0]   (the thunk, two words on)
constexpr uint32_t ENTRY_SIZE = 16;

struct SwitchingEntry {
  uint32_t loadTarget;  // ENTRY_LOAD_R12
  uint32_t jumpThunk;   // ENTRY_LOAD_PC
  uint32_t target;
  uint32_t thunk;
};

// The dynamic entry area: 2048 bytes beside the module's import entries.
constexpr uint32_t DYNAMIC_AREA_SIZE = 2048;
constexpr uint32_t DYNAMIC_ENTRIES = DYNAMIC_AREA_SIZE / ENTRY_SIZE;

// The thunk for a slot with these export properties: `switching` is the
// stack-switch byte, `resultSize` the flag's low four bits, `isShort` and
// `light` its 0x10 and 0x40 bits. Null in a build that cannot run modules.
const void* thunkFor(int switching, uint32_t resultSize, int isShort, int light);

// The stack-switch byte ("StackSwitch"): 1 when host calls switch stacks.
uint8_t stackSwitchEnabled();

// Reads "StackSwitch" (only ARM can switch), records the main thread (the
// only one whose host calls switch stacks) and clears the host stack
// position until the application fibre starts.
void stackSwitchSetup();

// Where the loader put the dynamic entry area (writable and executable,
// DYNAMIC_AREA_SIZE bytes); it is prepared as empty entries. Null forgets it
// (the module is going away).
void dynamicEntryAreaSet(void* area);

// An address through which the application can call `target` with the thunk
// of these properties: `target` itself when it is null or stacks are not
// switched, else an entry of the area, the same one each time for a target.
// Null (after a message) when all entries are taken.
void* dynamicEntry(const void* target, uint32_t resultSize, int isShort, int light);

// The sound mixer brackets each pass with 1 and 0: host calls from the
// callbacks it calls stay on the stack of the thread that mixes, whichever
// that is (the audio thread, or the main thread for a recording).
void stackSwitchMixing(int mixing);

// Makes the instruction cache see code written at [start, end).
void codeCacheFlush(void* start, void* end);
