#include "startup/crash.h"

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

// The handler may run while the faulting code holds the process allocator's
// lock (a fault inside malloc) or any other lock of the host, so nothing on
// its way waits for one that a fault can leave taken: the symbol texts come
// through a pipe made at installation (backtrace_symbols_fd, not the
// allocating backtrace_symbols), the texts are built in static buffers with
// the host's own formatter, and the crash log is written with system calls
// into a folder opened before the module ran.

namespace {

constexpr int kMaxFrames = 30;
constexpr size_t kBacktraceSize = 1024;  // 1023 characters and the NUL
constexpr size_t kMessageSize = 512;     // 511 characters and the NUL
constexpr size_t kSymbolBufferSize = 8192;
constexpr size_t kLogHeadSize = 1024;  // the system information lines
constexpr size_t kLogLineSize = 128;   // one formatted write: 127 characters
// The report runs the message path on this stack (the box, the console,
// the application's Debug callback): room to spare for all of them.
constexpr size_t kHandlerStackSize = 256 * 1024;

char backtraceText[kBacktraceSize];
char message[kMessageSize];
char symbolTexts[kSymbolBufferSize];
alignas(16) char handlerStack[kHandlerStackSize];

// Both ends non-blocking: a full pipe drops symbol text, it never blocks.
int symbolPipe[2] = {-1, -1};
pthread_t mainThread;
bool mainThreadKnown;

// The signal being handled and how it came, for the parts of the report
// that act on it.
int handledSignal;
bool handledSignalWasSent;
uintptr_t handledPc;
// Set while a report is being made: a second fault inside it ends the process.
volatile sig_atomic_t reporting;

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

// "frame %d: %s\n" per return address, the handler's own frame left out.
void collectBacktrace() {
  void* addresses[kMaxFrames];
  int count = backtrace(addresses, kMaxFrames);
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

bool onMainThread() { return mainThreadKnown && pthread_equal(pthread_self(), mainThread); }

// A host-internal use of interface functions that the fault cut short never
// resumes the application's error state; the console trace line would stay
// silent and the next module's errors unrecorded.
void errorDepthRestore() {
  while (errorInternalDepth() > 0) errorResume();
}

// The crash log's folder and its first lines, made before the module runs:
// with the process allocator damaged (a fault inside malloc, a heap the
// application overran) the report can neither allocate nor walk the path
// code, which opens directories to match names without regard to case.
struct CrashLogPlace {
  int folder = -1;  // descriptor of the folder the log goes into, or -1
  char head[kLogHeadSize];
  size_t headLength = 0;
};
CrashLogPlace logPlace;

// The system information; each line is one formatted write of at most 127
// characters.
void logHeadBuild() {
  errorSuspend();
  const int32_t os = ruqDeviceGetInt(0);
  const int32_t version = ruqDeviceGetInt(13);
  const int32_t versionMajor = version == -1 ? 0 : int32_t(uint32_t(version) >> 16);
  const int32_t versionMinor = version == -1 ? 0 : int32_t(uint32_t(version) & 0xFFFF);
  char line[kLogLineSize];
  size_t used = 0;
  logPlace.head[0] = 0;
  auto add = [&used](const char* text) { append(logPlace.head, sizeof logPlace.head, &used, text); };
  add("Zolvane Crashlog\n");
  add("----------------\n\n");
  add("System Information:\n\n");
  add("   Zolvane Version: 4.3.3 [253856] (RUQ ABI v4.25.1)\n");
  formatTextN(line, sizeof line, "   OS             : %s (%d)\n", ruqDeviceGetString(0), int(os));
  add(line);
  formatTextN(line, sizeof line, "   OS Version     : %s (%d.%d)\n", ruqDeviceGetString(13), int(versionMajor),
              int(versionMinor));
  add(line);
  if (os == 2) {
    formatTextN(line, sizeof line, "   Device ID      : %s (%d)\n", ruqDeviceGetString(2), int(ruqDeviceGetInt(2)));
  } else {
    formatTextN(line, sizeof line, "   Device ID      : %s (%#x)\n", ruqDeviceGetString(2),
                unsigned(ruqDeviceGetInt(2)));
  }
  add(line);
  formatTextN(line, sizeof line, "   Device Class   : %s (%d)\n", ruqDeviceGetString(1), int(ruqDeviceGetInt(1)));
  add(line);
  formatTextN(line, sizeof line, "   Phone Number   : %s\n", ruqDeviceGetString(3));
  add(line);
  add("\nCrash Information:\n\n");
  logPlace.headLength = used;
  errorResume();
}

// Short writes are taken up; a write the disk refuses ends the log there.
bool writeAll(int descriptor, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(descriptor, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= size_t(written);
  }
  return true;
}

// Only system calls and the host's own formatter: nothing here allocates.
void writeCrashLog(const char* text) {
  if (logPlace.folder < 0) return;
  const int savedErrno = errno;
  // Wall-clock milliseconds: the timer's own count starts again with every
  // run of the host, and a later run's log would overwrite an earlier one's.
  int64_t now = ruqTimerGetUTC();
  if (now < 0) now = timerNow();
  // Crashes less than a millisecond apart (a module that crashes at once,
  // queued again and again) take the next free number, never another's log.
  char name[64];
  int log = -1;
  for (int tries = 0; tries < 1000 && log < 0; tries++, now++) {
    formatTextN(name, sizeof name, "crashlog-%lld.txt", static_cast<long long>(now));
    log = openat(logPlace.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (log < 0 && errno != EEXIST) break;
  }
  // The report has been on the console already: a log the disk refuses is
  // lost, and nothing else can be done about it while the application fails.
  if (log >= 0) {
    if (writeAll(log, logPlace.head, logPlace.headLength) && writeAll(log, text, strlen(text)))
      writeAll(log, "\n", 1);
    close(log);
  }
  errno = savedErrno;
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
  callbacksUnlockAfterFault();
  faultRecoverySet(nullptr);
  // A mixing pass the fault left on this thread (a recorded run mixes on
  // the main thread) would keep every later host call off the host stack.
  stackSwitchMixing(0);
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

// The end of a handled crash when the application cannot be ended: the
// process, with the kind as its status.
[[noreturn]] void endProcess(int kind) {
  fflush(stdout);
  _exit(kind & 0xFF);
}

void leaveToDefaultAction(int signal) {
  struct sigaction fallback;
  memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

}  // namespace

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
  // The first backtrace loads the unwinder, which allocates: done here, not
  // in the handler.
  void* warmUp[2];
  backtrace(warmUp, 2);
  // So does the error state's first look at which thread is the main one
  // (it reads the thread's stack bounds).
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

int crashLogPrepareIn(const char* hostFolder) {
  if (logPlace.folder >= 0) close(logPlace.folder);
  logPlace.folder = hostFolder ? open(hostFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  logHeadBuild();
  return logPlace.folder >= 0 ? 0 : 1;
}

void crashPendingFlush() {
  if (faultPendingTake()) finishPendingWithoutApplication();
}

int crashLogPrepare() {
  // Where a drive-less name is written: the RAM drive of this module.
  char path[FILE_HOST_PATH_SIZE];
  char folder[FILE_HOST_PATH_SIZE];
  errorSuspend();
  const int failed = driveHostPath(path, "crashlog-0.txt", 20 /* "w" */, sizeof path, DEV_FILE);
  errorResume();
  if (failed) return crashLogPrepareIn(nullptr);
  pathParent(folder, path);
  return crashLogPrepareIn(folder[0] ? folder : "/");
}
