// The calls from the runtime core into the application: timer functions and
// Device callbacks, run on the application's stack, and the callback queue.
#pragma once

#include <stdint.h>

#include "core/state.h"
#include "core/timer.h"

// Calls a timer function as function(0, userData).
void appCallTimer(TimerFunction function, void* userData);

// Raises Device callback `number` at once with `data` as its system data.
// 0 when a callback was called.
int deviceCallbackRaise(int32_t number, void* data);
// 1 when a Device callback with this number is registered.
int deviceCallbackExists(int32_t number);
// Queues Device callback `number` with a copy of `size` bytes of `data`; `done`
// runs after the callbacks with their last result.
using DeviceCallbackDone = void (*)(uint32_t device, int32_t number, void* data, void* owner,
                                    int32_t result, void* doneUserData);
int deviceCallbackQueue(int32_t number, const void* data, uint32_t size, DeviceCallbackDone done,
                        void* doneUserData);
// Runs every queued callback.
void appCallbacksProcessQueue();

// The fibre the application returns to when it ends: the one that started it.
struct Fibre;
void applicationReturnSet(Fibre* fibre);
// Ends the application fibre at once and continues where it was started;
// returns only when no application is running (ruqDeviceExit, a caught crash).
void applicationEnd();
// applicationEnd for a call that cannot go on: it never returns.
[[noreturn]] void appExit();

// 1 while an application's entry point is running.
inline bool applicationRunning() {
  return __atomic_load_n(&core.appRunning, __ATOMIC_RELAXED) != 0;
}
