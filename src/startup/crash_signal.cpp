// The signal plumbing of the crash handler: the handler's own stack, the
// symbol pipe and the backtrace, the handler itself and its installation.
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
#include <unwind.h>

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

// The handler may run while the faulting code holds the process allocator's
// lock (a fault inside malloc) or any other lock of the host, so nothing on
// its way waits for one that a fault can leave taken: the symbol texts come
// through a pipe made at installation (backtrace_symbols_fd, not the
// allocating backtrace_symbols), the texts are built in static buffers with
// the host's own formatter, and the crash log is written with system calls
// into a folder opened before the module ran.

using namespace crash;

namespace {

char backtraceText[kBacktraceSize];
char symbolTexts[kSymbolBufferSize];
alignas(16) char handlerStack[kHandlerStackSize];

// Both ends non-blocking: a full pipe drops symbol text, it never blocks.
int symbolPipe[2] = {-1, -1};
pthread_t mainThread;
bool mainThreadKnown;

struct FrameWalk {
  void** addresses;
  int count;
  int skip;
};

_Unwind_Reason_Code takeFrame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<FrameWalk*>(data);
  if (walk->skip > 0) {
    walk->skip--;
    return _URC_NO_REASON;
  }
  if (walk->count >= kMaxFrames) return _URC_END_OF_STACK;
  walk->addresses[walk->count++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
  return _URC_NO_REASON;
}

// The return addresses from the caller on, by the unwinder the program
// links: unlike glibc's backtrace it loads no library at its first call, so
// it needs no warming up at the start and allocates nothing in the handler.
__attribute__((noinline)) int walkFrames(void** addresses) {
  FrameWalk walk = {addresses, 0, 1};
  _Unwind_Backtrace(takeFrame, &walk);
  return walk.count;
}

// "frame %d: %s\n" per return address, the handler's own frame left out.
void collectBacktrace() {
  void* addresses[kMaxFrames];
  int count = walkFrames(addresses);
  if (count < 1) return;
  backtraceText[0] = 0;
  if (symbolPipe[0] < 0) return;
  // Whatever an earlier fault left in the pipe is not this one's.
  while (read(symbolPipe[0], symbolTexts, sizeof symbolTexts) > 0) {
  }
  backtrace_symbols_fd(addresses, count, symbolPipe[1]);
  size_t got = 0;
  ssize_t part;
  while (got < sizeof symbolTexts - 1 &&
         (part = read(symbolPipe[0], symbolTexts + got, sizeof symbolTexts - 1 - got)) > 0)
    got += size_t(part);
  symbolTexts[got] = 0;

  size_t used = 0;
  int line = 0;
  for (char* text = symbolTexts; *text && used < sizeof backtraceText - 1; line++) {
    char* end = strchr(text, '\n');
    if (end) *end = 0;
    if (line > 0) {
      char frame[kBacktraceSize];
      formatTextN(frame, sizeof frame, "frame %d: %s\n", line - 1, text);
      append(backtraceText, sizeof backtraceText, &used, frame);
    }
    if (!end) break;
    text = end + 1;
  }
}

// A fault inside the application's code run at a recovery point: the report
// is made, the thread goes back to the point (the mixer then stays silent),
// and the main thread ends the application at its next yield.
[[noreturn]] void recoverToPoint(int kind, uintptr_t ip, uintptr_t faultAddress, FaultRecovery* recovery) {
  crashMessageBuild(kind, ip, faultAddress, handledPc, backtraceText);
  if (backtraceText[0]) consoleWrite(backtraceText);
  pendingKind = kind;
  faultPendingPost(finishPendingFault);
  reporting = 0;
  siglongjmp(recovery->point, 1);
}

}  // namespace

namespace crash {

// The signal being handled and how it came, for the parts of the report
// that act on it.
int handledSignal;
bool handledSignalWasSent;
uintptr_t handledPc;
// Set while a report is being made: a second fault inside it ends the process.
volatile sig_atomic_t reporting;

bool onMainThread() { return mainThreadKnown && pthread_equal(pthread_self(), mainThread); }

void leaveToDefaultAction(int signal) {
  struct sigaction fallback;
  memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

}  // namespace crash

void crashHandler(int signal, siginfo_t* info, void* context) {
  char line[160];
  formatTextN(line, sizeof line, "sighandler: %d %p %p\n", signal, static_cast<void*>(info), context);
  consoleWrite(line);
  if (reporting) {
    formatTextN(line, sizeof line, "a second fault (signal %d) while a crash was being reported\n", signal);
    consoleWrite(line);
    endProcess(crashKindOf(signal));
  }
  reporting = 1;
  collectBacktrace();

  if (!deviceEnabled(SW_PLATFORM)) {
    formatTextN(line, sizeof line, "got exception %d\n", signal);
    consoleWrite(line);
    formatTextN(line, sizeof line, "got info %p\n", static_cast<void*>(info));
    consoleWrite(line);
    formatTextN(line, sizeof line, "got context %p\n", context);
    consoleWrite(line);
    endProcess(1);
  }

  uintptr_t ip = 0;
  handledPc = 0;
  if (context) {
    auto* machine = static_cast<ucontext_t*>(context);
#if defined(__arm__)
    ip = machine->uc_mcontext.arm_ip;
    handledPc = machine->uc_mcontext.arm_pc;
#elif defined(__x86_64__)
    handledPc = uintptr_t(machine->uc_mcontext.gregs[REG_RIP]);
#else
    (void)machine;
#endif
  }
  // A signal sent by kill or raise (libgcc's division by zero raises
  // SIGFPE so) carries the sender's process id where a fault carries its
  // address: the place it was raised is the faulting instruction.
  handledSignalWasSent = info && info->si_code <= 0;
  uintptr_t faultAddress = 0;
  if (info) faultAddress = handledSignalWasSent ? handledPc : reinterpret_cast<uintptr_t>(info->si_addr);
  handledSignal = signal;

  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  crashWhereRecord(context);
  FaultRecovery* recovery = faultRecoveryCurrent();
  // The application may have ended meanwhile on the main thread; the mixer
  // is stopped only after this returns, so the report is never lost.
  if (recovery && core.handleCpuExceptions && !errorBreakRequested())
    recoverToPoint(crashKindOf(signal), ip, faultAddress, recovery);
  crashReport(crashKindOf(signal), ip, faultAddress, backtraceText);
  // Left to the default action: a sent signal does not come again by itself.
  if (handledSignalWasSent) raise(signal);
}

void crashHandlerInstall() {
  mainThread = pthread_self();
  mainThreadKnown = true;
  if (symbolPipe[0] < 0 && pipe2(symbolPipe, O_NONBLOCK | O_CLOEXEC) != 0) symbolPipe[0] = symbolPipe[1] = -1;
  // The error state's first look at which thread is the main one allocates
  // (it reads the thread's stack bounds): done here, not in the handler.
  errorInternalDepth();
  // Until a module runs, a log goes into the data folder the host started in.
  if (logPlace.folder < 0) crashLogPrepareIn(".");

  stack_t alternate;
  memset(&alternate, 0, sizeof alternate);
  alternate.ss_sp = handlerStack;
  alternate.ss_size = sizeof handlerStack;
  const bool ownStack = sigaltstack(&alternate, nullptr) == 0;

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = crashHandler;
  action.sa_flags = SA_SIGINFO | (ownStack ? SA_ONSTACK : 0);
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  // An unaligned access (a damaged module's code, say) raises SIGBUS on ARM.
  sigaction(SIGBUS, &action, nullptr);
  sigaction(SIGFPE, &action, nullptr);
  sigaction(SIGILL, &action, nullptr);
}
