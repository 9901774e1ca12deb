// Fibres: cooperatively switched execution contexts on the host's main
// thread. The thread's initial context is the main fibre; the application runs
// on a second fibre with a stack of its own. Control passes only at
// fibreSwitch and fibreExitTo, so host and application never run at once.
#pragma once

#include <stdint.h>

#include "core/stack_switch.h"

using FibreEntry = void (*)(void* argument);

// One fibre. The fields and their order are those the switch code expects.
struct Fibre {
  uintptr_t savedStack;  // where the suspended context was saved
  void* stackMemory;     // null for the main fibre
  int32_t stackSize;     // -1 marks the main fibre, which has no stack of its own
  FibreEntry entry;
  void* argument;
  uint32_t spare;
};

constexpr int FIBRE_SLOTS = 3;

struct FibreTable {
  Fibre* current;  // null before the first fibre operation
  Fibre* main;     // the thread's initial context
  uint8_t inUse[FIBRE_SLOTS];
  Fibre slots[FIBRE_SLOTS];
  uint32_t nextSlot;  // round-robin start of the search for a free slot
  StackSwitchState stackSwitch;
};

// The table is read by the switch code and the thunks by its symbol name.
extern "C" FibreTable fibreTable;

// Fibre device start: zero the table, adopt the running context as the main fibre.
int fibreStart();
// Releases every stack but those of the running and the main fibre; clears the table.
void fibreStop();

// The running fibre; adopts the running context as the main fibre if there is none.
Fibre* fibreCurrent();

// A new fibre that will run entry(argument), or null when all slots are busy
// or no stack can be had. Without `stackMemory` the stack is a guarded block
// tagged "Stack"; either way it is zero-filled and given a start frame.
Fibre* fibreCreate(FibreEntry entry, int32_t stackSize, void* argument, void* stackMemory);

// Suspends the running fibre and resumes `fibre`. Does nothing unless `fibre`
// is an in-use slot of the table and a current fibre exists.
void fibreSwitch(Fibre* fibre);

// Ends the running fibre for good (its stack is released) and resumes `fibre`.
// Does nothing when `fibre` is null, is the running fibre, or the running
// fibre is the main fibre; otherwise it does not return.
void fibreExitTo(Fibre* fibre);

// True when `fibre` is an in-use slot of the table.
bool fibreValid(const Fibre* fibre);
