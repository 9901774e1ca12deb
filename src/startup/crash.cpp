#include "startup/crash.h"

#include <execinfo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/device.h"

namespace {

constexpr int kMaxFrames = 30;
char backtraceText[1024];

// "frame %d: %s\n" per return address, the handler's own frame left out.
void collectBacktrace() {
  void* addresses[kMaxFrames];
  int count = backtrace(addresses, kMaxFrames);
  if (count < 1) return;
  backtraceText[0] = 0;
  char** symbols = backtrace_symbols(addresses, kMaxFrames);
  if (!symbols) return;
  size_t used = 0;
  for (int i = 1; i < count && used < sizeof backtraceText - 1; i++) {
    int written = snprintf(backtraceText + used, sizeof backtraceText - used, "frame %d: %s\n", i - 1,
                           symbols[i]);
    if (written < 0) break;
    used += size_t(written) < sizeof backtraceText - used ? size_t(written) : sizeof backtraceText - 1 - used;
  }
  free(symbols);
}

}  // namespace

void crashHandler(int signal, siginfo_t* info, void* context) {
  printf("sighandler: %d %p %p\n", signal, static_cast<void*>(info), context);
  collectBacktrace();
  if (!deviceEnabled(SW_PLATFORM)) {
    printf("got exception %d\n", signal);
    printf("got info %p\n", static_cast<void*>(info));
    printf("got context %p\n", context);
    fflush(stdout);
    exit(1);
  }
  // Faults once the devices run are not reported yet: the default action
  // ends the process by the signal when the faulting instruction runs again.
  fflush(stdout);
  struct sigaction fallback;
  memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

void crashHandlerInstall() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = crashHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  // An unaligned access (a damaged module's code, say) raises SIGBUS on ARM.
  sigaction(SIGBUS, &action, nullptr);
  sigaction(SIGFPE, &action, nullptr);
  sigaction(SIGILL, &action, nullptr);
}
