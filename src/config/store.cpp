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

// The offset of the first pool string equal to `value`, or -1.
int64_t poolFind(const char* value, size_t length) {
  const char* pool = configStore.pool;
  size_t poolLength = size_t(configStore.poolLength);
  size_t from = 0;
  // A match of the value with its terminator counts only where a string starts.
  while (from + length + 1 <= poolLength) {
    const void* hit = memmem(pool + from, poolLength - from, value, length + 1);
    if (!hit) return -1;
    size_t at = size_t(static_cast<const char*>(hit) - pool);
    if (at == 0 || pool[at - 1] == 0) return int64_t(at);
    from = at + 1;
  }
  return -1;
}

ConfigEntry* entryFor(uint32_t keyHash) {
  for (int32_t i = 0; i < configStore.entryCount; i++) {
    if (configStore.entries[i].keyHash == keyHash) return &configStore.entries[i];
  }
  return nullptr;
}

int configStart() {
  stateOnceInit(ONCE_CONFIG, &configStore, sizeof configStore);
  return 0;
}

void configStop() {
  internalFree(configStore.entries);
  internalFree(configStore.pool);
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
  ConfigEntry* entry = entryFor(keyHash);
  return entry ? configStore.pool + entry->valueOffset : nullptr;
}

int configSet(uint32_t keyHash, const char* value) {
  if (!configStarted() || !value) return 1;
  size_t length = strlen(value);
  if (length >= size_t(INT32_MAX) - size_t(configStore.poolLength)) return 1;

  int64_t offset = poolFind(value, length);
  if (offset < 0) {
    int32_t needed = configStore.poolLength + int32_t(length) + 1;
    if (!grow(reinterpret_cast<void**>(&configStore.pool), &configStore.poolCapacity, needed, 1))
      return 1;
    offset = configStore.poolLength;
    memcpy(configStore.pool + offset, value, length + 1);
    configStore.poolLength = needed;
  }

  if (ConfigEntry* entry = entryFor(keyHash)) {
    entry->valueOffset = uint32_t(offset);
    return 0;
  }
  if (!grow(reinterpret_cast<void**>(&configStore.entries), &configStore.entryCapacity,
            configStore.entryCount + 1, sizeof(ConfigEntry)))
    return 1;
  configStore.entries[configStore.entryCount++] = {keyHash, uint32_t(offset)};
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
