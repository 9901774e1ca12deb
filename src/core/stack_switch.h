// Layout shared by the stack-switch code in assembly and the C++ that owns
// the state. Included from .S files, so the part the assembler sees is
// nothing but numbers; the C++ side checks each number against the struct.
#pragma once

// Offsets on 32-bit ARM.
#define FIBRE_SAVED_STACK 0
#define FIBRE_TABLE_STACK_SWITCH 88

#define SS_HOST_STACK 0     // where host calls made by the application put their frames
#define SS_APP_STACK 4      // the application's stack position during a full host call
#define SS_MAIN_THREAD 8    // thread register value of the host's main thread
#define SS_MIXER_THREAD 12  // thread register value of the thread running a mixing pass, or 0
#define SS_SWITCHING 16     // byte: host calls switch stacks
#define SS_HOST_RUNNING 17  // byte: host code runs on behalf of the application

#define CORE_CURRENT_FUNCTION 12  // CoreState::currentFunction

// Stack words a full host call copies.
#define FULL_CALL_STACK_WORDS 8

#ifndef __ASSEMBLER__

#include <stdint.h>

struct StackSwitchState {
  uintptr_t hostStack;
  uintptr_t appStack;
  uintptr_t mainThread;
  uintptr_t mixerThread;
  uint8_t switching;
  uint8_t hostRunning;
};

#endif
