/*
 * Serves the application's debug calls: text metrics, text drawn on the application's surface,
 * error display and trace lines on standard output. Starting the device sets up the shared state
 * and then scale 1, from which character width and line height are derived. Later scale changes
 * take the same path, so the three values always agree.
 */
#include "diag/debug.h"

#include <stdio.h>
#include <string.h>

#include <ruq/debug.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "diag/message_devices.h"
#include "diag/text.h"

DebugState debugState;

namespace {

constexpr uint32_t ONCE_DEBUG = 15;
constexpr int kTraceLimit = 511;
constexpr int kMaxScale = 40;

// Out-of-range scales are clamped, not refused: 100 becomes 40 and 0 becomes 1. The largest
// metrics, 240 and 360, therefore fit in 16 bits.
void setScale(int32_t scale) {
  if (scale > kMaxScale) scale = kMaxScale;
  if (scale < 1) scale = 1;
  debugState.textScale = int16_t(scale);
  debugState.charWidth = int16_t(6 * scale);
  debugState.lineHeight = int16_t(9 * scale);
}

}  // namespace

int debugStart() {
  stateOnceInit(ONCE_DEBUG, &debugState, sizeof debugState);
  setScale(1);
  return 0;
}

void debugStop() { stateOnceClear(ONCE_DEBUG); }

extern "C" int32_t ruqDebugStub309(void) { return 0; }
extern "C" ruqBool ruqDebugStub319(void) { return 0; }
extern "C" void ruqDebugStub320(int32_t) {}
extern "C" void ruqDebugStub321(int32_t) {}
extern "C" void ruqDebugStub322(void) {}

extern "C" int32_t ruqDebugShowError(int32_t kind, const char* text) { return errorShow(kind, text); }

extern "C" ruqBool ruqDebugBreakRequested(void) { return ruqBool(errorBreakRequested()); }

extern "C" int32_t ruqDebugGetInt(int32_t property) {
  switch (property) {
    case 0:
    case 1:
    case 2:
    case 3:
      return 0;
    case RUQ_DEBUG_PROP_TEXT_SCALE:
      return debugState.textScale;
    case RUQ_DEBUG_PROP_CHAR_WIDTH:
      return debugState.charWidth;
    case RUQ_DEBUG_PROP_LINE_HEIGHT:
      return debugState.lineHeight;
    default:
      errorSet(DEV_DEBUG, ERR_PARAM, SEV_FAILURE);
      return -1;
  }
}

// Only the scale can be changed; width and height follow from it and are refused here. Property 3,
// which reads as 0, is refused too.
extern "C" int32_t ruqDebugSetInt(int32_t property, int32_t value) {
  switch (property) {
    case 0:
    case 1:
    case 2:
      return 0;
    case RUQ_DEBUG_PROP_TEXT_SCALE:
      setScale(value);
      return 0;
    default:
      errorSet(DEV_DEBUG, ERR_PARAM, SEV_FAILURE);
      return 1;
  }
}

extern "C" void ruqDebugDrawText(int32_t x, int32_t y, const char* text, int32_t wrap) {
  const MessageDevices* devices = messageDevices();
  // Without a surface provider the text is silently dropped.
  if (!devices || !devices->appSurface) return;
  const ruqSurfaceDesc surface = devices->appSurface();
  textPrint(&surface, x, y, text, wrap);
}

// Host-internal uses of interface functions print nothing, so the host's own
// work never shows up as the application's trace.
extern "C" void ruqDebugTraceLine(const char* text) {
  if (!text || errorInternalDepth() != 0) return;
  size_t length = strlen(text);
  // Text that ends its own line is printed whole, whatever its length. Other text is cut to 511
  // characters and given a newline, so an empty string prints a blank line. The length test keeps
  // the index from going below 0.
  if (length > 0 && text[length - 1] == '\n') {
    fputs(text, stdout);
  } else {
    char line[kTraceLimit + 2];
    size_t kept = length < size_t(kTraceLimit) ? length : size_t(kTraceLimit);
    memcpy(line, text, kept);
    line[kept] = '\n';
    line[kept + 1] = 0;
    fputs(line, stdout);
  }
  // Flushed per call, so a trace line is not left in the stdio buffer if the process dies.
  fflush(stdout);
}

const Device debugDevice = {
    .name = "Debug",
    .switchBit = SW_DEBUG,
    .onFailure = StartFailure::Required,
    .start = debugStart,
    .stop = debugStop,
};
