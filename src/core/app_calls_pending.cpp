// Until callbacks and fibres exist the application is called directly on the
// current stack (the host's no-switch mode), no callback is ever registered,
// and there is no application fibre to end.
#include <stdio.h>
#include <stdlib.h>

#include "core/app_calls.h"

void appCallTimer(TimerFunction function, void* userData) { function(nullptr, userData); }
int deviceCallbackRaise(int32_t, void*) { return 1; }
int deviceCallbackExists(int32_t) { return 0; }
int deviceCallbackQueue(int32_t, const void*, uint32_t, DeviceCallbackDone, void*) { return 1; }
void appCallbacksProcessQueue() {}

void appExit() {
  fputs("no application fibre to end\n", stdout);
  abort();
}
