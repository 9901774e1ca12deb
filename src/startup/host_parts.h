// What the run sequence needs of the other subsystems, in calling order.
#pragma once

#include <stddef.h>
#include <stdint.h>

// File system: drive folders, existence, resolution, listing.
#include "fs/fs.h"

struct ModuleDescriptor;

// Module loader and the application entry.
ModuleDescriptor* moduleLoad(const char* path);
void moduleRelease(ModuleDescriptor* module);
int moduleRun(ModuleDescriptor* module);
void exportTableBuild();
void exportTableFree();
void showInsufficientMemory();

// Device information and the display.
// Fills every row of the application's surface with the byte `value`.
void surfaceClear(int32_t value);
void surfaceSettingsRead();
void surfaceSetCaption(const char* path);
int surfacePixelsAvailable();
void splashProgress(int32_t percent);

// Devices that take part in the Device device's work.
int moduleBuiltFor(const ModuleDescriptor* module, int major, int minor);
int32_t surfaceOrientationValue(int32_t property);
// A resume: the keyboard forgets held keys and the surface is shown again.
void deviceResumeDevices();
// The volume keys move the mixer, music and video volumes by `delta`.
void volumeAdjust(int delta);
