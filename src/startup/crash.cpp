#include "startup/crash.h"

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
#include <ruq/file.h>
#include <ruq/timer.h>

#include "config/config.h"
#include "core/app_calls.h"
#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "core/timer.h"
#include "diag/format.h"
#include "diag/message.h"
#include "fs/fs.h"
#include "loader/exports.h"
#include "loader/where.h"
#include "memory/memory.h"

// The handler may run while the faulting code holds the process allocator's
// lock (a fault inside malloc) or any other lock of the host, so nothing on
// its way waits for one that a fault can leave taken: the symbol texts come
// through a pipe made at installation (backtrace_symbols_fd, not the
// allocating backtrace_symbols), the texts are built in static buffers with
// the host's own formatter, and the crash log goes through the file layer,
// whose records come from the host's own heap.

namespace {

constexpr int kMaxFrames = 30;
constexpr size_t kBacktraceSize = 1024;  // 1023 characters and the NUL
constexpr size_t kMessageSize = 512;     // 511 characters and the NUL
constexpr size_t kSymbolBufferSize = 8192;
// The report runs the file layer and the message path on this stack: room
// for their 4096-byte host paths several times over.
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

void writeCrashLog(const char* text) {
  errorSuspend();
  // Wall-clock milliseconds: the timer's own count starts again with every
  // run of the host, and a later run's log would overwrite an earlier one's.
  int64_t now = ruqTimerGetUTC();
  if (now < 0) now = timerNow();
  // Crashes less than a millisecond apart (a module that crashes at once,
  // queued again and again) take the next free number, never another's log.
  // A drive-less name: the file layer makes the host path on the RAM drive.
  char name[FILE_API_PATH_SIZE];
  for (int tries = 0; tries < 1000; tries++, now++) {
    formatTextN(name, sizeof name, "crashlog-%lld.txt", static_cast<long long>(now));
    if (!fileExists(name)) break;
  }
  // The report has been on the console already: a line the disk refuses
  // is lost with the rest of the log, and nothing else can be done about it
  // while the application is failing.
  ruqFile* log = fileOpen(name, "w", 0);
  if (log) {
    const int32_t os = ruqDeviceGetInt(0);
    const int32_t version = ruqDeviceGetInt(13);
    const int32_t versionMajor = version == -1 ? 0 : int32_t(uint32_t(version) >> 16);
    const int32_t versionMinor = version == -1 ? 0 : int32_t(uint32_t(version) & 0xFFFF);
    fileWriteFormat(log, "Zolvane Crashlog\n");
    fileWriteFormat(log, "----------------\n\n");
    fileWriteFormat(log, "System Information:\n\n");
    fileWriteFormat(log, "   Zolvane Version: 4.3.3 [253856] (RUQ ABI v4.25.1)\n");
    fileWriteFormat(log, "   OS             : %s (%d)\n", ruqDeviceGetString(0), int(os));
    fileWriteFormat(log, "   OS Version     : %s (%d.%d)\n", ruqDeviceGetString(13), int(versionMajor),
                    int(versionMinor));
    if (os == 2) {
      fileWriteFormat(log, "   Device ID      : %s (%d)\n", ruqDeviceGetString(2), int(ruqDeviceGetInt(2)));
    } else {
      fileWriteFormat(log, "   Device ID      : %s (%#x)\n", ruqDeviceGetString(2),
                      unsigned(ruqDeviceGetInt(2)));
    }
    fileWriteFormat(log, "   Device Class   : %s (%d)\n", ruqDeviceGetString(1), int(ruqDeviceGetInt(1)));
    fileWriteFormat(log, "   Phone Number   : %s\n", ruqDeviceGetString(3));
    fileWriteFormat(log, "\nCrash Information:\n\n");
    const uint32_t length = uint32_t(strlen(text));
    ruqFileWrite(text, 1, length, log);
    fileWriteFormat(log, "\n");
    ruqFileClose(log);
  }
  errorResume();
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
  void* function = core.currentFunction;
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
  errorDepthRestore();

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
