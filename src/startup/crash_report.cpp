// The crash report: its text, and what is done with it (the console, the
// log, the message to the user, the end of the application or process).
#include "startup/crash.h"
#include "startup/crash_parts.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include <ruq/debug.h>
#include <ruq/device.h>
#include <ruq/timer.h>

#include "config/config.h"
#include "core/app_calls.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "core/thread_fault.h"
#include "core/thunk.h"
#include "core/timer.h"
#include "diag/format.h"
#include "diag/message.h"
#include "fs/fs.h"
#include "loader/exports.h"
#include "media/video.h"
#include "memory/internal.h"
#include "loader/where.h"
#include "memory/memory.h"

using namespace crash;

namespace {

struct KindRecord {
  int signal;
  int kind;
  const char* description;
};

constexpr KindRecord kKinds[] = {
    {SIGSEGV, CRASH_MEMORY, "a memory exception"},
    {SIGFPE, CRASH_FLOATING, "a floating point exception"},
    {SIGILL, CRASH_INSTRUCTION, "an llegal instruction exception"},
};

const char* descriptionOf(int kind) {
  for (const KindRecord& record : kKinds)
    if (record.kind == kind) return record.description;
  return "an exception";
}

// The name of the export slot that calls `function`, or null.
const char* hostFunctionName(const void* function) {
  if (!function || !exportTable.functions || exportTable.count <= 0) return nullptr;
  for (int slot = 0; slot < exportTable.count && slot < EXPORT_COUNT; slot++) {
    if (reinterpret_cast<const void*>(exportTable.functions[slot]) == function && exportNames[slot])
      return exportNames[slot];
  }
  return nullptr;
}

// True when `pc` lies in a module's code (the guarded blocks tagged "Code").
bool inModuleCode(uintptr_t pc) {
  const GuardedBlock* block = guardedBlockFind(reinterpret_cast<const void*>(pc));
  return block && strcmp(block->tag, "Code") == 0;
}

// A host-internal use of interface functions that the fault cut short never
// resumes the application's error state; the console trace line would stay
// silent and the next module's errors unrecorded.
void errorDepthRestore() {
  while (errorInternalDepth() > 0) errorResume();
}

// The host calls that the fault abandoned are gone with their frames, and
// with them every release they would have made on their way out: each part
// that keeps such state for the length of a call puts it back to idle.
void abandonedCallsReset() {
  errorDepthRestore();
  pathBuffersReleaseAll();
  errorShowReset();
  mediaPlayMarkRelease();
  internalHeapUnlockAfterFault();
  managerUnlockAfterFault();
  callbacksUnlockAfterFault();
  faultRecoverySet(nullptr);
  // A mixing pass the fault left on this thread (a recorded run mixes on
  // the main thread) would keep every later host call off the host stack.
  stackSwitchMixing(0);
}

}  // namespace

namespace crash {

char message[kMessageSize];

void consoleWrite(const char* text) {
  fputs(text, stdout);
  fflush(stdout);
}

// Appends at `used`, never past the buffer's last character.
void append(char* buffer, size_t size, size_t* used, const char* text) {
  size_t room = size - 1 - *used;
  size_t length = strlen(text);
  if (length > room) length = room;
  memcpy(buffer + *used, text, length);
  *used += length;
  buffer[*used] = 0;
}

int pendingKind;

// A fault in a sound callback whose application ended before its next
// yield: it is still reported and gets its log (in that application's
// folder), and it ends nothing else.
void finishPendingWithoutApplication() {
  ruqDebugTraceLine(message);
  writeCrashLog(message);
}

// The end of the application after a fault left at a recovery point: what
// a fault on the main thread does after its message is built, here on the
// main thread, where the message box and the video belong.
void finishPendingFault() {
  if (!onMainThread()) {
    faultPendingPost(finishPendingFault);
    return;
  }
  if (!applicationRunning()) {
    finishPendingWithoutApplication();
    return;
  }
  reporting = 1;
  abandonedCallsReset();
  ruqDebugTraceLine(message);
  writeCrashLog(message);
  if (configGetRuqInt("autostop", 0) == 0) errorMessageAndBreak("%s", message);
  core.exitCode = uint8_t(pendingKind);
  reporting = 0;
  applicationEnd();
}

// The end of a handled crash when the application cannot be ended: the
// process, with the kind as its status.
[[noreturn]] void endProcess(int kind) {
  fflush(stdout);
  _exit(kind & 0xFF);
}

}  // namespace crash

int crashKindOf(int signal) {
  for (const KindRecord& record : kKinds)
    if (record.signal == signal) return record.kind;
  return CRASH_OTHER;
}

int crashMarkOf(int kind) {
  for (const KindRecord& record : kKinds)
    if (record.kind == kind) return record.signal;
  return -1;
}

const char* crashMessageBuild(int kind, uintptr_t ip, uintptr_t faultAddress, uintptr_t pc,
                              const char* text) {
  void* fault = reinterpret_cast<void*>(faultAddress);
  const int mark = crashMarkOf(kind);
  if (mark >= 0) core.crashMark = uint8_t(mark);

  // The fault is the host's when a host function called by the application
  // is running and the faulting instruction is not the module's own.
  // Code that runs the application's callbacks on a recovery point (the
  // sound mixer's) is reported by the callback it ran, not by the host
  // call the main thread happens to be in.
  const FaultRecovery* recovery = faultRecoveryCurrent();
  void* function = recovery ? nullptr : core.currentFunction;
  const bool running = applicationRunning();
  const bool hostFault = running && function && !inModuleCode(pc);
  const char* name = hostFault ? hostFunctionName(function) : nullptr;
  if (!name) name = "(a function without an export slot)";

  size_t used = 0;
  char part[kMessageSize];
  if (kind == CRASH_MEMORY) {
    if (const GuardedBlock* block = guardedBlockFind(fault)) {
      formatTextN(part, sizeof part,
                  "Memory exception (%d) attempting to access %p which in or around guarded region '%s'",
                  int(core.crashMark), fault, block->tag);
    } else {
      formatTextN(part, sizeof part, "Memory exception (%d) attempting to access: %p", int(core.crashMark),
                  fault);
    }
    message[0] = 0;
    append(message, sizeof message, &used, part);
    if (hostFault) {
      formatTextN(part, sizeof part, " inside the Zolvane function %s (%p), called by the app", name,
                  function);
      append(message, sizeof message, &used, part);
    }
  } else if (hostFault) {
    formatTextN(part, sizeof part, "Zolvane caused %s (%d) inside its function %s (%p), called by the app",
                descriptionOf(kind), int(core.crashMark), name, function);
    message[0] = 0;
    append(message, sizeof message, &used, part);
  } else if (running) {
    const uintptr_t load = core.appLoadAddress;
    formatTextN(part, sizeof part,
                "App caused %s (%d) at %p which is %#x bytes from its load address %p "
                "(current ruq function address is %p)",
                descriptionOf(kind), int(core.crashMark), reinterpret_cast<void*>(ip),
                unsigned(faultAddress - load), reinterpret_cast<void*>(load), function);
    message[0] = 0;
    append(message, sizeof message, &used, part);
  } else {
    formatTextN(part, sizeof part, "Zolvane caused %s (%d)", descriptionOf(kind), int(core.crashMark));
    message[0] = 0;
    append(message, sizeof message, &used, part);
  }
  if (recovery && recovery->appFunction) {
    formatTextN(part, sizeof part, " in the app's sound callback %p", recovery->appFunction);
    append(message, sizeof message, &used, part);
  }
  if (ip != 0) {
    formatTextN(part, sizeof part, " [ip=%p]", reinterpret_cast<void*>(ip));
    append(message, sizeof message, &used, part);
  }
  if (text && *text) {
    append(message, sizeof message, &used, "\nBacktrace:\n");
    append(message, sizeof message, &used, text);
  }
  return message;
}

void crashReport(int kind, uintptr_t ip, uintptr_t faultAddress, const char* text) {
  crashMessageBuild(kind, ip, faultAddress, handledPc, text);
  crashWhereAppend(message, sizeof message);
  if (text && *text) consoleWrite(text);
  // Only an application that is about to be ended leaves its calls behind.
  if (applicationRunning() && onMainThread()) {
    abandonedCallsReset();
  } else {
    errorDepthRestore();
  }

  if (errorBreakRequested() || !core.handleCpuExceptions) {
    ruqDebugTraceLine(message);
    ruqDebugTraceLine("Zolvane is not handling this exception");
    // The faulting instruction runs again and the process ends by the
    // signal, where a debugger can catch it.
    if (handledSignal) leaveToDefaultAction(handledSignal);
    reporting = 0;
    return;
  }

  ruqDebugTraceLine(message);
  writeCrashLog(message);
  if (configGetRuqInt("autostop", 0) == 0) errorMessageAndBreak("%s", message);

  if (applicationRunning() && onMainThread()) {
    core.exitCode = uint8_t(kind);
    reporting = 0;
    applicationEnd();
  }
  // No application fibre to end (a host fault outside any application, or a
  // fault on another thread, which cannot end the main thread's fibre).
  endProcess(kind);
}

void crashPendingFlush() {
  if (faultPendingTake()) finishPendingWithoutApplication();
}
