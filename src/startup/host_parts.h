// What the run sequence needs of the other subsystems, in calling order.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ModuleDescriptor;

// File system: drive folders, existence, resolution, listing.
int driveMapRom(const char* hostFolder);
int driveMapRam(const char* hostFolder);
void fileSetAppFolder(const char* name);
void driveReadExtraDrives();
// 0 with a host path in `out`; mode code 9 is "read".
int driveHostPath(char* out, const char* path, int modeCode, size_t outSize, uint32_t device);
int fileExists(const char* path);
int hostMakeDirectory(const char* hostPath);
// Names of the data folder's root in directory order; 1 when it cannot be read.
int dataFolderList(int (*visit)(const char* name, void* context), void* context);
// Callbacks of the File device and the application file systems.
void fileRemoveCallbacks();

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
