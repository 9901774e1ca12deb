// The runtime core's calls into the application, made through the callback
// registry and callApp, and the end of the application fibre.
#include "core/app_calls.h"

#include <stdio.h>
#include <stdlib.h>

#include "core/callbacks.h"
#include "core/error.h"
#include "core/fibre.h"

namespace {
Fibre* returnFibre;
}  // namespace

void appCallTimer(TimerFunction function, void* userData) {
  callApp(reinterpret_cast<const void*>(function), 0, uintptr_t(userData));
}

int deviceCallbackRaise(int32_t number, void* data) {
  return callbackDispatch(DEV_DEVICE, number, data, nullptr, nullptr, 0);
}

int deviceCallbackExists(int32_t number) { return callbackExists(DEV_DEVICE, number, nullptr); }

int deviceCallbackQueue(int32_t number, const void* data, uint32_t size, DeviceCallbackDone done,
                        void* doneUserData) {
  return callbackQueue(DEV_DEVICE, number, data, size, nullptr, 0, done, doneUserData);
}

void appCallbacksProcessQueue() { callbackProcessQueue(); }

void applicationReturnSet(Fibre* fibre) { returnFibre = fibre; }

void applicationEnd() {
  if (returnFibre) fibreExitTo(returnFibre);
}

void appExit() {
  applicationEnd();
  // Only host code running outside any application gets here.
  fputs("no application fibre to end\n", stdout);
  abort();
}
