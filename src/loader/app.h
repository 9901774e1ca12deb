// The application's run: its fibre, its entry call, and its end.
#pragma once

#include <stdint.h>

struct ModuleDescriptor;

// Runs the loaded module's entry point on the application fibre and returns
// when the application ends (its entry returned, it exited, or a caught crash
// abandoned it). 0, or 1 when there is no entry point or no stack for it.
int moduleRun(ModuleDescriptor* module);

// moduleRun for an entry address (bit 0 set for Thumb code).
int applicationRun(uintptr_t entry);

// The stack of a "StackSize" setting: rounded up to whole 4096-byte pages;
// 0 when the setting is not positive or the result would not fit.
int32_t applicationStackSize(int32_t setting);
