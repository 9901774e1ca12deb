// The parts of the run sequence whose subsystems are not built yet. Each
// definition goes when its subsystem defines the real one; until then they do
// the least that keeps the sequence honest.
#include "core/device.h"
#include "diag/format.h"
#include "diag/message.h"
#include "platform/platform.h"
#include "startup/host_parts.h"

void surfaceSettingsRead() {}
void surfaceClear(int32_t) {}
void surfaceSetCaption(const char*) {}
int surfacePixelsAvailable() { return 0; }
void splashProgress(int32_t) {}

int32_t surfaceOrientationValue(int32_t) { return 0; }
void deviceResumeDevices() {}
void volumeAdjust(int) {}
