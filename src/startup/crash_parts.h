// What the parts of the crash handler share: the signal plumbing
// (crash_signal.cpp), the report (crash_report.cpp) and the crash log
// (crash_log.cpp). What the handler reaches of it neither allocates nor
// takes a lock (crash_signal.cpp says why).
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

namespace crash {

constexpr int kMaxFrames = 30;
constexpr size_t kBacktraceSize = 1024;  // 1023 characters and the NUL
constexpr size_t kMessageSize = 512;     // 511 characters and the NUL
constexpr size_t kSymbolBufferSize = 8192;
constexpr size_t kLogHeadSize = 1024;  // the system information lines
constexpr size_t kLogLineSize = 128;   // one formatted write: 127 characters
// The report runs the message path on this stack (the box, the console,
// the application's Debug callback): room to spare for all of them.
constexpr size_t kHandlerStackSize = 256 * 1024;

// The report's text, built by crashMessageBuild.
extern char message[kMessageSize];
// The signal being handled and how it came, for the parts of the report
// that act on it.
extern int handledSignal;
extern bool handledSignalWasSent;
extern uintptr_t handledPc;
// Set while a report is being made: a second fault inside it ends the process.
extern volatile sig_atomic_t reporting;

bool onMainThread();
void consoleWrite(const char* text);
// Appends at `used`, never past the buffer's last character.
void append(char* buffer, size_t size, size_t* used, const char* text);
// The kind of the fault a recovery point caught, for the main thread's end
// of the application.
extern int pendingKind;
void finishPendingFault();
// The end of a handled crash when the application cannot be ended: the
// process, with the kind as its status.
[[noreturn]] void endProcess(int kind);
void leaveToDefaultAction(int signal);

// The crash log's folder and its first lines, made before the module runs:
// with the process allocator damaged (a fault inside malloc, a heap the
// application overran) the report can neither allocate nor walk the path
// code, which opens directories to match names without regard to case.
struct CrashLogPlace {
  int folder = -1;  // descriptor of the folder the log goes into, or -1
  char head[kLogHeadSize];
  size_t headLength = 0;
};
extern CrashLogPlace logPlace;
// Writes the report into a new crash log of the prepared folder.
void writeCrashLog(const char* text);

}  // namespace crash
