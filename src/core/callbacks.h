// Host-to-application calls: the callback registry, dispatch on the
// application's stack, the queue through which other threads hand callbacks
// to the next yield, and callApp itself.
#pragma once

#include <stdint.h>

// Device value that matches every device in unregistration and owner removal.
constexpr uint32_t CALLBACK_ANY_DEVICE = 0xFFFFFFFF;
// Callback number that means "every number" in unregistration.
constexpr int32_t CALLBACK_ALL_NUMBERS = -1;

// Runs after a queued callback was dispatched, on the main thread's current
// stack, with the dispatch's result (0 when nothing was called).
using CallbackDone = void (*)(uint32_t device, int32_t number, void* data, void* owner,
                              int32_t result, void* userData);

// Calls an application function on the application's stack (when stacks are
// switched) with r4 to r11 cleared; returns r0 and r1. Must be called from
// host code entered through a full host call, or with stack switching off.
extern "C" int64_t callApp(const void* function, uintptr_t a1 = 0, uintptr_t a2 = 0,
                           uintptr_t a3 = 0, uintptr_t a4 = 0, uintptr_t a5 = 0,
                           uintptr_t a6 = 0, uintptr_t a7 = 0);

// 0, or 1 with the reason recorded on `device`: a null function or a number
// not below `count` (1), the same function already registered for this
// device and number with owner 0 or this owner (3), or, when `exclusive`, a
// device-wide registration for the number exists (3).
int callbackRegister(uint32_t device, int32_t count, int32_t number, const void* function,
                     void* userData, int exclusive, void* owner);

// Removes registrations; number -1 removes all of `device` (any device when
// CALLBACK_ANY_DEVICE) for `owner` (any owner when null). Otherwise the
// records of this number, device (any when CALLBACK_ANY_DEVICE), function
// (any when null) and exactly this owner. 1 with error 4 when nothing matched.
int callbackUnregister(uint32_t device, int32_t count, int32_t number, const void* function,
                       void* owner);

// 1 when (device, number) has a record whose owner is null or `owner`.
int callbackExists(uint32_t device, int32_t number, void* owner);

// Removes the records of `device` (any with CALLBACK_ANY_DEVICE) owned by
// `owner` (any owner when null): used when a file, socket or pointer goes.
void callbacksRemoveOwner(uint32_t device, void* owner);

// Removes every record (after each module).
void callbacksClearAll();

// After a fault on this thread: the registry and queue locks it held are
// released (those it does not hold stay as they are).
void callbacksUnlockAfterFault();

// Sees every dispatch before the application's callbacks do. The unattended
// runner counts and captures presented frames on the surface's blit; null
// (the default) for none.
using DispatchObserver = void (*)(uint32_t device, int32_t number, void* systemData);
void callbackSetObserver(DispatchObserver observer);

// Calls, on the application's stack, every callback for (device, number)
// whose owner is null or `owner`, in registration order; `result` (optional)
// receives the last one's 32-bit result. With `removeAfter` the callbacks are
// unregistered before they run. 0 when at least one was called, else 1.
int callbackDispatch(uint32_t device, int32_t number, void* systemData, int32_t* result,
                     void* owner, int removeAfter);

// Hands a callback to the next yield (any thread). `size` bytes of `data` are
// copied, or the pointer is kept when `size` is 0. 1 when the Callbacks
// device is off or no application runs; 0 otherwise, also when no record
// matches (then nothing is queued).
int callbackQueue(uint32_t device, int32_t number, const void* data, uint32_t size, void* owner,
                  int removeAfter, CallbackDone done, void* doneUserData);

// Dispatches queued callbacks until the queue is empty (main thread, from the
// yield, so they always run inside the application's own yield).
void callbackProcessQueue();

// Callbacks device start and stop.
int callbacksStart();
void callbacksStop();

// The application's registration slots and callback counts per device.
constexpr int32_t DEVICE_CALLBACKS = 24;
constexpr int32_t SURFACE_CALLBACKS = 2;
constexpr int32_t AUDIO_CALLBACKS = 3;
constexpr int32_t CAMERA_CALLBACKS = 2;
constexpr int32_t DEBUG_CALLBACKS = 2;
constexpr int32_t VIDEO_CALLBACKS = 3;
constexpr int32_t KEYBOARD_CALLBACKS = 2;
