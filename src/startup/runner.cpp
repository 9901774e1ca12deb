#include "startup/runner.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <ruq/device.h>
#include <ruq/surface.h>

#include "core/callbacks.h"
#include "core/device.h"
#include "core/device_info.h"
#include "core/error.h"
#include "display/pixel.h"
#include "input/accelerometer.h"
#include "input/keyboard.h"
#include "input/pointer.h"
#include "media/audio_output.h"
#include "startup/input_script.h"
#include "startup/pump.h"

namespace {

struct Runner {
  const char* framesFolder;
  int64_t frameEvery;
  int64_t presented;     // frames presented so far
  bool frameWarned;
  const char* appendConfig;
  const char* audioSpecPath;
  bool audioSpecWritten;
  InputScript script;
  size_t next;           // the first event not yet delivered
};
Runner runner = {};

void put32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24);
  at[1] = uint8_t(value >> 16);
  at[2] = uint8_t(value >> 8);
  at[3] = uint8_t(value);
}

// One PNG chunk: length, type, data, CRC of type and data.
bool writeChunk(FILE* file, const char* type, const uint8_t* data, uint32_t length) {
  uint8_t head[8];
  put32(head, length);
  memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (length) crc = crc32(crc, data, length);
  uint8_t tail[4];
  put32(tail, uint32_t(crc));
  return fwrite(head, 1, 8, file) == 8 && (length == 0 || fwrite(data, 1, length, file) == length) &&
         fwrite(tail, 1, 4, file) == 4;
}

// The application's frame as an 8-bit RGB PNG: each row a filter byte (0,
// none) and its pixels unpacked from whatever type the application draws in.
bool writeFrame(const char* path, const ruqSurfaceDesc& frame) {
  int32_t bytes = pixelBytes(frame.pixelType);
  if (frame.width <= 0 || frame.height <= 0 || bytes <= 0 || !frame.pixels) return false;
  size_t rowSize = 1 + size_t(frame.width) * 3, rawSize = rowSize * size_t(frame.height);
  uLongf packedSize = compressBound(uLong(rawSize));
  uint8_t* raw = static_cast<uint8_t*>(malloc(rawSize));
  uint8_t* packed = static_cast<uint8_t*>(malloc(packedSize));
  bool done = false;
  FILE* file = nullptr;
  if (raw && packed) {
    const uint8_t* source = static_cast<const uint8_t*>(frame.pixels);
    for (int32_t y = 0; y < frame.height; y++) {
      uint8_t* out = raw + size_t(y) * rowSize;
      *out++ = 0;
      const uint8_t* in = source + size_t(y) * size_t(frame.pitch);
      for (int32_t x = 0; x < frame.width; x++, in += bytes) {
        uint32_t value = 0;
        for (int32_t i = 0; i < bytes; i++) value |= uint32_t(in[i]) << (8 * i);
        PixelColour colour = pixelUnpack(frame.pixelType, value);
        *out++ = colour.r;
        *out++ = colour.g;
        *out++ = colour.b;
      }
    }
    if (compress2(packed, &packedSize, raw, uLong(rawSize), 6) == Z_OK) file = fopen(path, "wb");
  }
  if (file) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13];
    put32(header, uint32_t(frame.width));
    put32(header + 4, uint32_t(frame.height));
    header[8] = 8;   // bits per channel
    header[9] = 2;   // truecolour
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filters
    header[12] = 0;  // not interlaced
    done = fwrite(kSignature, 1, 8, file) == 8 && writeChunk(file, "IHDR", header, 13) &&
           writeChunk(file, "IDAT", packed, uint32_t(packedSize)) && writeChunk(file, "IEND", nullptr, 0);
    done = fclose(file) == 0 && done;
  }
  free(raw);
  free(packed);
  return done;
}

void observeDispatch(uint32_t device, int32_t number, void* systemData) {
  if (device != DEV_SURFACE || number != RUQ_SURFACE_CB_BLIT) return;
  int64_t index = runner.presented++;
  if (!runner.framesFolder || index % runner.frameEvery != 0) return;
  const ruqSurfaceDesc& frame = static_cast<const ruqSurfaceBlitInfo*>(systemData)->source;
  char path[4096];
  snprintf(path, sizeof path, "%s/frame-%06lld.png", runner.framesFolder, static_cast<long long>(index));
  if (!writeFrame(path, frame) && !runner.frameWarned) {
    runner.frameWarned = true;
    printf("runner: frame %lld could not be written to %s (RUQ_RUNNER_FRAMES); is the folder there and "
           "writable?\n", static_cast<long long>(index), path);
    fflush(stdout);
  }
}

void writeAudioSpec() {
  if (!runner.audioSpecPath || runner.audioSpecWritten || !audioOutput.open) return;
  runner.audioSpecWritten = true;
  FILE* file = fopen(runner.audioSpecPath, "w");
  if (!file) return;
  fprintf(file, "%d %d\n", int(audioOutput.frequency), int(audioOutput.channels));
  fclose(file);
}

void deliver(const InputEvent& event) {
  const int32_t* v = event.values;
  switch (event.kind) {
    case INPUT_KEY_DOWN:
    case INPUT_KEY_UP:
      keyEvent(v[0], event.kind == INPUT_KEY_DOWN);
      break;
    // Fingers are numbered from 1 as the pump numbers the mouse devices.
    case INPUT_TOUCH_DOWN:
    case INPUT_TOUCH_UP:
      pointerTouch(v[2] + 1, event.kind == INPUT_TOUCH_DOWN, v[0], v[1], 0);
      break;
    case INPUT_TOUCH_MOVE:
      pointerMotion(v[0], v[1], v[2] + 1, 0);
      break;
    case INPUT_ACCEL:
      // The pump turns the platform's y axis the same way.
      accelUpdate(v[0], -v[1], v[2]);
      break;
    case INPUT_PAUSE:
      deviceEvent(DEVICE_EVENT_PAUSE, nullptr);
      break;
    case INPUT_RESUME:
      deviceEvent(DEVICE_EVENT_RESUME, nullptr);
      break;
    case INPUT_QUIT:
      ruqDeviceRequestQuit();
      break;
  }
}

bool readFile(const char* path, char** text, size_t* length) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  size_t capacity = 4096, used = 0;
  char* buffer = static_cast<char*>(malloc(capacity));
  while (buffer) {
    used += fread(buffer + used, 1, capacity - used, file);
    if (used < capacity) break;
    capacity *= 2;
    char* bigger = static_cast<char*>(realloc(buffer, capacity));
    if (!bigger) free(buffer);
    buffer = bigger;
  }
  bool ok = buffer && !ferror(file);
  fclose(file);
  if (!ok) {
    free(buffer);
    return false;
  }
  *text = buffer;
  *length = used;
  return true;
}

}  // namespace

int runnerStart() {
  runner = Runner{};
  runner.frameEvery = 1;
  runner.framesFolder = getenv("RUQ_RUNNER_FRAMES");
  if (runner.framesFolder && !*runner.framesFolder) runner.framesFolder = nullptr;
  if (const char* every = getenv("RUQ_RUNNER_FRAME_EVERY")) {
    char* end = nullptr;
    long long value = strtoll(every, &end, 10);
    if (!*every || *end || value < 1) {
      printf("runner: RUQ_RUNNER_FRAME_EVERY=%s is not a whole number from 1 up\n", every);
      return 1;
    }
    runner.frameEvery = value;
  }
  runner.appendConfig = getenv("RUQ_RUNNER_CONFIG");
  runner.audioSpecPath = getenv("RUQ_RUNNER_AUDIO_SPEC");
  if (const char* input = getenv("RUQ_RUNNER_INPUT")) {
    char* text = nullptr;
    size_t length = 0;
    if (!readFile(input, &text, &length)) {
      printf("runner: the input script %s cannot be read (RUQ_RUNNER_INPUT)\n", input);
      return 1;
    }
    char error[512];
    int failed = inputScriptParse(text, length, &runner.script, error, sizeof error);
    free(text);
    if (failed) {
      printf("runner: the input script %s, %s\n", input, error);
      return 1;
    }
    // Scripted tilt needs the accelerometer that a desktop does not have.
    for (size_t i = 0; i < runner.script.count; i++)
      if (runner.script.events[i].kind == INPUT_ACCEL) platformAssumeAccelerometer(1);
  }
  if (runner.framesFolder || runner.script.count) callbackSetObserver(observeDispatch);
  return 0;
}

void runnerStop() {
  callbackSetObserver(nullptr);
  inputScriptFree(&runner.script);
  runner = Runner{};
}

const char* runnerAppendConfig() { return runner.appendConfig; }

void runnerPump() {
  writeAudioSpec();
  while (runner.next < runner.script.count) {
    const InputEvent& event = runner.script.events[runner.next];
    if (event.frame > runner.presented) break;
    runner.next++;
    deliver(event);
    // What follows a pause waits for the pause to be taken.
    if (event.kind == INPUT_PAUSE) break;
  }
}

int runnerPausedPump() {
  int delivered = 0;
  while (runner.next < runner.script.count) {
    const InputEvent& event = runner.script.events[runner.next++];
    // As the pump does with the platform's quit: a paused game is resumed
    // so that it can end.
    if (event.kind == INPUT_QUIT) deviceEvent(DEVICE_EVENT_RESUME, nullptr);
    deliver(event);
    delivered = 1;
    if (event.kind == INPUT_RESUME || event.kind == INPUT_QUIT) break;
  }
  return delivered;
}
