// The pointer device as the event pump sees it.
#pragma once

#include <stdint.h>

#include "core/device.h"

// A mouse or finger moved (`id` the platform's finger id + 1, or -1 for a
// pointer that is no finger) or went down or up, at device-surface
// coordinates. With `immediate` the callbacks run at once instead of queued.
void pointerMotion(int32_t x, int32_t y, int32_t id, int32_t immediate);
void pointerTouch(int32_t id, int32_t pressed, int32_t x, int32_t y, int32_t immediate);

// A device-surface position turned to the screen's rotation (0-3) on a device
// surface of `width` x `height`; with `capToArea` first limited to that area.
struct PointerPosition {
  int32_t x;
  int32_t y;
};
PointerPosition pointerPrepare(int32_t x, int32_t y, int32_t rotation, int32_t width,
                               int32_t height, int capToArea);
