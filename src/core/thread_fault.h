// Faults on a thread other than the main one that runs application code of
// its own (the sound mixer's callbacks on the audio thread). Such a thread
// sets a recovery point around that code; the crash handler reports a fault
// there, sends the thread back to the point, and leaves the end of the
// application to the main thread, where the application runs.
#pragma once

#include <setjmp.h>

struct FaultRecovery {
  sigjmp_buf point;          // taken with the signal mask (sigsetjmp(point, 1))
  const void* appFunction;   // the application function being run, or null
};

// This thread's recovery point, or null. Set it only around code that can
// be left at any instruction: it must hold no lock and leave nothing half
// changed that the thread needs afterwards.
FaultRecovery* faultRecoveryCurrent();
void faultRecoverySet(FaultRecovery* recovery);

// Hands work to the main thread (safe in a signal handler): the next yield
// of the application runs it there. A second post before that replaces
// nothing: the first stays.
void faultPendingPost(void (*work)());
// Runs and clears the posted work; called by the yield.
void faultPendingRun();
// Clears the posted work without running it: true when there was some.
bool faultPendingTake();
