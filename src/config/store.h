// The configuration store: one entry per key hash, values in a shared pool of
// NUL-terminated strings. Owned by the Config device; every module starts
// with an empty store.
#pragma once

#include <stdint.h>

struct ConfigEntry {
  uint32_t keyHash;
  uint32_t valueOffset;  // into the pool
};

// A slot of an index: the hash it was filed under (kept so that a probe
// rarely has to look at the entry or the string) and the entry index or pool
// offset plus 1, 0 when the slot is free.
struct ConfigIndexSlot {
  uint32_t hash;
  uint32_t held;
};

struct ConfigStore {
  ConfigEntry* entries;  // in order of first definition
  int32_t entryCount;
  int32_t entryCapacity;
  char* pool;
  int32_t poolLength;
  int32_t poolCapacity;

  // Open-addressed indexes that keep definitions linear in the file's size:
  // by key hash to the entry, by value to its pool string. Their sizes are
  // powers of two, at most half full.
  ConfigIndexSlot* keyIndex;
  uint32_t keyIndexSize;
  ConfigIndexSlot* valueIndex;
  uint32_t valueIndexSize;
  int32_t valueCount;

  // Parse state of the text being read.
  uint32_t section;  // hash of the current section name; 0 before the first section line
  uint8_t active;    // 0 inside a conditional block whose condition is false
  char osName[32];
  char deviceClass[32];
  uint32_t deviceId;
  const char* label;
  uint32_t lineNumber;
};

extern ConfigStore configStore;

// The value stored under `keyHash`, or null. The pointer is valid until the
// next configSet.
const char* configFind(uint32_t keyHash);
// 1 while the Config device is started.
bool configStarted();
// The size the surface reports (0 x 0 without a source).
void configSurfaceSize(int32_t* width, int32_t* height);
