// Faults of the application, or of the host on its behalf: the signal
// handler, the report and crash log it makes, and the end of the
// application it gives the run loop.
#pragma once

#include <signal.h>
#include <stdint.h>

// Exception kinds, from the signal number.
enum CrashKind : int {
  CRASH_MEMORY = 1,       // SIGSEGV
  CRASH_FLOATING = 2,     // SIGFPE
  CRASH_INSTRUCTION = 3,  // SIGILL
  CRASH_OTHER = -1,       // any other signal (SIGBUS among them)
};

// The kind of a signal, and the crash mark it leaves (-1: the mark stays).
int crashKindOf(int signal);
int crashMarkOf(int kind);

void crashHandler(int signal, siginfo_t* info, void* context);

// Formats the report of a caught crash and acts on it: console lines, the
// crash log, the message to the user, and then the end of the application
// (or of the process, when no application is running). It returns only when
// the fault is left to the default action ("HandleCPUExceptions" 0, or the
// debug-break stop requested).
void crashReport(int kind, uintptr_t ip, uintptr_t faultAddress, const char* backtraceText);

// The first part of crashReport: sets the crash mark and builds the report's
// text (at most 511 characters), which it returns. `pc` is the faulting
// instruction (0 when unknown): a fault outside the module's code while a
// host function runs for the application is the host's.
const char* crashMessageBuild(int kind, uintptr_t ip, uintptr_t faultAddress, uintptr_t pc,
                              const char* backtraceText);

// Opens the folder crash logs go into and writes down their system
// information, so that the report needs neither the file layer nor the
// allocator: crashLogPrepare takes the RAM drive's folder of the module about
// to run, crashLogPrepareIn a host folder. 0, or 1 when the folder cannot be
// opened (no log is then written).
int crashLogPrepare();
int crashLogPrepareIn(const char* hostFolder);

// After the application ended and the sound mixer was stopped: a fault in
// a sound callback that the application did not live to be ended by (it
// ended before its next yield) is reported and gets its log now.
void crashPendingFlush();

// Installs crashHandler for SIGSEGV, SIGBUS, SIGFPE and SIGILL, on a stack of
// its own so that an overflow of the application's stack is still reported.
void crashHandlerInstall();
