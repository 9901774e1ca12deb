// The Config device and its store.
#include "config/store.h"

#include <string.h>

#include "config/config.h"
#include "core/device.h"
#include "core/state.h"
#include "memory/internal.h"

ConfigStore configStore;

namespace {

ConfigSurfaceSize surfaceSource = nullptr;

// The dimension steps a screen is quantised to.
constexpr int32_t kScreenSteps[] = {128, 176, 208, 220, 240, 288, 320, 352, 416, 480, 512, 540,
                                    600, 640, 768, 800, 960, 1024, 1152, 1280, 1600, 2048, 4096};

struct ScreenClass {
  int64_t maxPixels;
  const char* name;
};
constexpr ScreenClass kScreenClasses[] = {
    {38720, "QCIF"}, {76800, "QVGA"}, {146432, "CIF"},
    {307200, "VGA"}, {786432, "SVGA"}, {1310720, "XGA"},
};

// Room for `needed` elements of `elementSize` bytes: a small array grows by 2
// beyond the need, a larger one by an eighth of what it had.
bool grow(void** array, int32_t* capacity, int32_t needed, size_t elementSize) {
  if (needed <= *capacity) return true;
  if (needed < 0) return false;
  int64_t next = int64_t(needed) + (*capacity < 16 ? 2 : *capacity / 8);
  if (next > INT32_MAX) next = needed;
  void* grown = internalRealloc(*array, size_t(next) * elementSize);
  if (!grown) return false;
  *array = grown;
  *capacity = int32_t(next);
  return true;
}

// Both indexes probe linearly from the hash's low bits, with its high bits
// folded in so that hashes differing only there still spread. Names and
// values that differ in their last characters (Key1, Key2, ...) get djb2
// hashes close together, so their slots are neighbours: a large file's
// definitions then touch the index mostly in cache, not at random.
uint32_t slotOf(uint32_t hash, uint32_t size) {
  return (hash ^ (hash >> 15) ^ (hash >> 26)) & (size - 1);
}

// djb2 over the value's bytes, as they are (values are case-sensitive).
uint32_t valueHash(const char* value, size_t length) {
  uint32_t hash = 5381;
  for (size_t i = 0; i < length; i++) hash = hash * 33 + uint32_t(int32_t(int8_t(value[i])));
  return hash;
}

// A zero-filled table of `size` slots, or null.
ConfigIndexSlot* newIndex(uint32_t size) {
  size_t bytes = size_t(size) * sizeof(ConfigIndexSlot);
  auto* slots = static_cast<ConfigIndexSlot*>(internalMalloc(bytes));
  if (slots) memset(slots, 0, bytes);
  return slots;
}

// A table of at least twice `count` slots (64 at the least).
uint32_t indexSizeFor(int64_t count) {
  uint32_t size = 64;
  while (int64_t(size) < 2 * count) size *= 2;
  return size;
}

// The slot of `keyHash` in the key index: the one that holds it, or the free
// slot where it would go.
uint32_t keySlot(uint32_t keyHash) {
  uint32_t mask = configStore.keyIndexSize - 1;
  for (uint32_t slot = slotOf(keyHash, configStore.keyIndexSize);; slot = (slot + 1) & mask) {
    const ConfigIndexSlot& held = configStore.keyIndex[slot];
    if (held.held == 0 || held.hash == keyHash) return slot;
  }
}

uint32_t valueSlot(const char* value, uint32_t hash) {
  uint32_t mask = configStore.valueIndexSize - 1;
  for (uint32_t slot = slotOf(hash, configStore.valueIndexSize);; slot = (slot + 1) & mask) {
    const ConfigIndexSlot& held = configStore.valueIndex[slot];
    if (held.held == 0) return slot;
    if (held.hash == hash && strcmp(configStore.pool + (held.held - 1), value) == 0) return slot;
  }
}

// Room in the key index for one entry more; false when it cannot grow.
bool keyIndexReserve() {
  if (int64_t(configStore.entryCount + 1) * 2 <= int64_t(configStore.keyIndexSize)) return true;
  uint32_t size = indexSizeFor(int64_t(configStore.entryCount) + 1);
  ConfigIndexSlot* slots = newIndex(size);
  if (!slots) return false;
  internalFree(configStore.keyIndex);
  configStore.keyIndex = slots;
  configStore.keyIndexSize = size;
  // One entry per key hash, so every entry gets a slot of its own.
  for (int32_t i = 0; i < configStore.entryCount; i++) {
    uint32_t keyHash = configStore.entries[i].keyHash;
    configStore.keyIndex[keySlot(keyHash)] = {keyHash, uint32_t(i) + 1};
  }
  return true;
}

// Room in the value index for one string more.
bool valueIndexReserve() {
  if (int64_t(configStore.valueCount + 1) * 2 <= int64_t(configStore.valueIndexSize)) return true;
  uint32_t size = indexSizeFor(int64_t(configStore.valueCount) + 1);
  ConfigIndexSlot* slots = newIndex(size);
  if (!slots) return false;
  internalFree(configStore.valueIndex);
  configStore.valueIndex = slots;
  configStore.valueIndexSize = size;
  // Pool order, so that were a string ever in the pool twice the index would
  // still name its first copy.
  for (int32_t at = 0; at < configStore.poolLength;) {
    const char* text = configStore.pool + at;
    size_t length = strlen(text);
    uint32_t hash = valueHash(text, length);
    ConfigIndexSlot& slot = configStore.valueIndex[valueSlot(text, hash)];
    if (slot.held == 0) slot = {hash, uint32_t(at) + 1};
    at += int32_t(length) + 1;
  }
  return true;
}

// The entry index of `keyHash`, or -1.
int32_t entryFor(uint32_t keyHash) {
  if (configStore.keyIndexSize == 0) return -1;
  uint32_t held = configStore.keyIndex[keySlot(keyHash)].held;
  return held ? int32_t(held) - 1 : -1;
}

int configStart() {
  stateOnceInit(ONCE_CONFIG, &configStore, sizeof configStore);
  return 0;
}

void configStop() {
  internalFree(configStore.entries);
  internalFree(configStore.pool);
  internalFree(configStore.keyIndex);
  internalFree(configStore.valueIndex);
  memset(&configStore, 0, sizeof configStore);
  stateOnceClear(ONCE_CONFIG);
}

}  // namespace

const Device configDevice = {
    .name = "Config",
    .switchBit = SW_CONFIG,
    .onFailure = StartFailure::Required,
    .start = configStart,
    .stop = configStop,
};

bool configStarted() { return deviceEnabled(SW_CONFIG) != 0; }

const char* configFind(uint32_t keyHash) {
  if (!configStarted()) return nullptr;
  int32_t entry = entryFor(keyHash);
  return entry >= 0 ? configStore.pool + configStore.entries[entry].valueOffset : nullptr;
}

int configSet(uint32_t keyHash, const char* value) {
  if (!configStarted() || !value) return 1;
  size_t length = strlen(value);
  if (length >= size_t(INT32_MAX) - size_t(configStore.poolLength)) return 1;

  // Every index slot a new value or entry needs is made first, so a failure
  // leaves the store as it was.
  if (!valueIndexReserve()) return 1;
  uint32_t hash = valueHash(value, length);
  uint32_t slot = valueSlot(value, hash);
  int32_t entry = entryFor(keyHash);
  if (entry < 0 && !keyIndexReserve()) return 1;

  uint32_t offset;
  if (configStore.valueIndex[slot].held) {
    offset = configStore.valueIndex[slot].held - 1;
  } else {
    int32_t needed = configStore.poolLength + int32_t(length) + 1;
    if (!grow(reinterpret_cast<void**>(&configStore.pool), &configStore.poolCapacity, needed, 1))
      return 1;
    offset = uint32_t(configStore.poolLength);
    memcpy(configStore.pool + offset, value, length + 1);
    configStore.poolLength = needed;
    configStore.valueIndex[slot] = {hash, offset + 1};
    configStore.valueCount++;
  }

  if (entry >= 0) {
    configStore.entries[entry].valueOffset = offset;
    return 0;
  }
  if (!grow(reinterpret_cast<void**>(&configStore.entries), &configStore.entryCapacity,
            configStore.entryCount + 1, sizeof(ConfigEntry)))
    return 1;
  configStore.keyIndex[keySlot(keyHash)] = {keyHash, uint32_t(configStore.entryCount) + 1};
  configStore.entries[configStore.entryCount++] = {keyHash, offset};
  return 0;
}

void configSetSurfaceSizeSource(ConfigSurfaceSize source) { surfaceSource = source; }

void configSurfaceSize(int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  if (surfaceSource) surfaceSource(width, height);
}

int32_t configQuantise(int32_t dimension) {
  for (int32_t step : kScreenSteps) {
    if (step >= dimension) return step;
  }
  return dimension;
}

const char* configScreenClass(int64_t pixels) {
  for (const ScreenClass& screenClass : kScreenClasses) {
    if (pixels <= screenClass.maxPixels) return screenClass.name;
  }
  return nullptr;
}
