// The host platform layer: device facts, memory figures, randomness and the
// console, answered from the platform services.
#pragma once

#include <stdint.h>

// Start and stop of the platform bit of the device switch mask.
int platformLayerStart();
void platformLayerStop();

// Device string and integer properties that the platform answers: null, or
// false, for a property it has no answer for (the Device device reports those).
const char* platformString(int32_t property);
bool platformInt(int32_t property, int32_t* value);

// Free and total memory in bytes, clamped to what a signed 32-bit value holds.
struct MemoryFigures {
  int32_t freeBytes;
  int32_t totalBytes;
};
MemoryFigures platformMemory();
// The same, read from another meminfo-formatted file (tests).
MemoryFigures platformMemoryFrom(const char* path);

// A random 32-bit word from the system's random source; 0 when there is none.
uint32_t platformRandom();
// Where the random words come from ("/dev/urandom"; tests point it elsewhere).
void platformSetRandomSource(const char* path);

void platformConsoleWrite(const char* text);
int platformLaunchBrowser(const char* url);

// The language number of a language name ("en_US" gives 1, no match 0).
int32_t languageNumber(const char* language);
