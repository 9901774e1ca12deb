// The crash handler for faults of the application or of the host.
#pragma once

#include <signal.h>

void crashHandler(int signal, siginfo_t* info, void* context);
// Installs crashHandler for SIGSEGV, SIGBUS, SIGFPE and SIGILL.
void crashHandlerInstall();
