#include "startup/runner.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <SDL.h>

#include <ruq/device.h>
#include <ruq/surface.h>

#include "core/app_calls.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/device_info.h"
#include "core/error.h"
#include "core/state.h"
#include "display/pixel.h"
#include "input/accelerometer.h"
#include "input/keyboard.h"
#include "input/pointer.h"
#include "startup/input_script.h"
#include "startup/pump.h"

namespace {

struct Runner {
  const char* framesFolder;
  int64_t frameEvery;
  int64_t presented;     // frames presented so far
  bool frameWarned;
  const char* appendConfig;
  InputScript script;
  size_t next;           // the first event not yet delivered
};
Runner runner = {};

// The recorded sound. SDL_mixer's mixing function is taken from it when it
// opens the audio (SDL_OpenAudio below) and called once a presented frame
// for a sixtieth of a second, so the recording follows the frames exactly;
// SDL's own audio thread is given silence to play.
constexpr int kFramesPerSecond = 60;
// Room for a frame's sound at up to 192 kHz in stereo.
constexpr uint32_t kMixLimit = 192000 / kFramesPerSecond * 2 * 2;
struct AudioCapture {
  const char* path;
  FILE* file;
  void (*mix)(void* userData, Uint8* stream, int length);
  void* userData;
  int32_t frequency, channels;
  uint32_t dataBytes;
  uint32_t frameBytes;
  Uint8 buffer[kMixLimit];
};
AudioCapture capture = {};

void putLittle(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) at[i] = uint8_t(value >> (8 * i));
}

// The 44-byte header of 16-bit PCM; the sizes are filled in at the end.
bool writeWavHeader(FILE* file, int32_t frequency, int32_t channels, uint32_t dataBytes) {
  uint8_t header[44];
  memcpy(header, "RIFF", 4);
  putLittle(header + 4, 36 + dataBytes, 4);
  memcpy(header + 8, "WAVEfmt ", 8);
  putLittle(header + 16, 16, 4);
  putLittle(header + 20, 1, 2);  // PCM
  putLittle(header + 22, uint32_t(channels), 2);
  putLittle(header + 24, uint32_t(frequency), 4);
  putLittle(header + 28, uint32_t(frequency * channels * 2), 4);
  putLittle(header + 32, uint32_t(channels * 2), 2);
  putLittle(header + 34, 16, 2);
  memcpy(header + 36, "data", 4);
  putLittle(header + 40, dataBytes, 4);
  return fseek(file, 0, SEEK_SET) == 0 && fwrite(header, 1, sizeof header, file) == sizeof header &&
         fseek(file, 0, SEEK_END) == 0;
}

void playSilence(void*, Uint8* stream, int length) { memset(stream, 0, size_t(length)); }

void mixOneFrame() {
  if (!capture.mix || !capture.file) return;
  memset(capture.buffer, 0, capture.frameBytes);
  SDL_LockAudio();
  capture.mix(capture.userData, capture.buffer, int(capture.frameBytes));
  SDL_UnlockAudio();
  if (fwrite(capture.buffer, 1, capture.frameBytes, capture.file) == capture.frameBytes) {
    capture.dataBytes += capture.frameBytes;
  }
}

void finishAudio() {
  if (!capture.path) return;
  if (!capture.file) {
    // The game opened no sound: an empty recording says so.
    capture.file = fopen(capture.path, "wb");
    capture.frequency = 44100;
    capture.channels = 1;
  }
  if (capture.file) {
    writeWavHeader(capture.file, capture.frequency, capture.channels, capture.dataBytes);
    fclose(capture.file);
  }
  capture = AudioCapture{};
}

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

// Frame timing (RUQ_RUNNER_STATS): the time from each presented frame to the
// next, and where the time goes. A sampling thread looks every millisecond
// at the host function the application last entered (the thunks record it
// for the crash report and clear it on the way out): none means the
// application's own code, the yield or the wait for an event the yield,
// anything else another host call. The shares are therefore estimates from
// samples, counted from the first frame to the last; the frame times are
// measured.
struct FrameStats {
  const char* path;
  double budgetMs;
  int64_t lastPresent;  // microseconds; -1 before the first frame
  uint32_t* times;      // microseconds from one present to the next
  size_t count, capacity;
  bool timesLost;
  pthread_t sampler;
  bool samplerRunning;
  int stop;      // both shared with the sampler: atomic loads and stores
  int counting;  // from the first frame on
  uint64_t samples, inYield, inHostCall;
};
FrameStats stats = {};

int64_t microsecondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void* sampleCalls(void*) {
  void* const yields[] = {reinterpret_cast<void*>(ruqDeviceYield), reinterpret_cast<void*>(ruqDeviceWaitForEvent)};
  while (!__atomic_load_n(&stats.stop, __ATOMIC_ACQUIRE)) {
    timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
    if (!__atomic_load_n(&stats.counting, __ATOMIC_RELAXED) || !applicationRunning()) continue;
    void* function = __atomic_load_n(&core.currentFunction, __ATOMIC_RELAXED);
    stats.samples++;
    if (function == yields[0] || function == yields[1]) stats.inYield++;
    else if (function) stats.inHostCall++;
  }
  return nullptr;
}

void statsFrame() {
  if (!stats.path) return;
  int64_t now = microsecondsNow();
  __atomic_store_n(&stats.counting, 1, __ATOMIC_RELAXED);
  if (stats.lastPresent >= 0) {
    if (stats.count == stats.capacity) {
      size_t capacity = stats.capacity ? stats.capacity * 2 : 4096;
      uint32_t* bigger = static_cast<uint32_t*>(realloc(stats.times, capacity * sizeof *bigger));
      if (bigger) {
        stats.times = bigger;
        stats.capacity = capacity;
      }
    }
    int64_t took = now - stats.lastPresent;
    if (stats.count < stats.capacity) stats.times[stats.count++] = uint32_t(took > 0xFFFFFFFF ? 0xFFFFFFFF : took);
    else stats.timesLost = true;
  }
  stats.lastPresent = now;
}

int compareTimes(const void* a, const void* b) {
  uint32_t left = *static_cast<const uint32_t*>(a), right = *static_cast<const uint32_t*>(b);
  return (left > right) - (left < right);
}

// Nearest rank: the smallest time with at least `share` of the frames at or
// below it (the SDK's ruqFrameGetStats takes the same).
double rankMs(double share) {
  size_t index = size_t(double(stats.count) * share + 0.999999);
  index = index ? index - 1 : 0;
  return stats.times[index < stats.count ? index : stats.count - 1] / 1000.0;
}

void finishStats() {
  if (!stats.path) return;
  __atomic_store_n(&stats.stop, 1, __ATOMIC_RELEASE);
  if (stats.samplerRunning) pthread_join(stats.sampler, nullptr);
  FILE* file = fopen(stats.path, "w");
  if (!file) {
    printf("runner: the frame timing %s cannot be written (RUQ_RUNNER_STATS)\n", stats.path);
    fflush(stdout);
  } else {
    uint64_t total = 0, over = 0;
    qsort(stats.times, stats.count, sizeof *stats.times, compareTimes);
    for (size_t i = 0; i < stats.count; i++) {
      total += stats.times[i];
      if (stats.times[i] > stats.budgetMs * 1000.0) over++;
    }
    fprintf(file, "frames %lld\nintervals %zu\nbudget_ms %.3f\n", static_cast<long long>(runner.presented), stats.count,
            stats.budgetMs);
    if (stats.count) {
      fprintf(file, "min_ms %.3f\nmedian_ms %.3f\np99_ms %.3f\nmax_ms %.3f\nfps %.3f\nover_budget %llu\n",
              rankMs(0.0), rankMs(0.5), rankMs(0.99), stats.times[stats.count - 1] / 1000.0,
              total ? double(stats.count) * 1e6 / double(total) : 0.0, static_cast<unsigned long long>(over));
    }
    if (stats.samples) {
      fprintf(file, "samples %llu\nhost_call_percent %.1f\nyield_percent %.1f\n",
              static_cast<unsigned long long>(stats.samples), 100.0 * double(stats.inHostCall) / double(stats.samples),
              100.0 * double(stats.inYield) / double(stats.samples));
    }
    if (stats.timesLost) fprintf(file, "note some frame times were lost: memory ran short\n");
    fclose(file);
  }
  free(stats.times);
  stats = FrameStats{};
}

int startStats() {
  stats = FrameStats{};
  stats.path = getenv("RUQ_RUNNER_STATS");
  if (stats.path && !*stats.path) stats.path = nullptr;
  if (!stats.path) return 0;
  stats.lastPresent = -1;
  stats.budgetMs = 1000.0 / kFramesPerSecond;
  if (const char* budget = getenv("RUQ_RUNNER_BUDGET_MS")) {
    char* end = nullptr;
    double value = strtod(budget, &end);
    if (!*budget || *end || !(value > 0)) {
      printf("runner: RUQ_RUNNER_BUDGET_MS=%s is not a number of milliseconds above 0\n", budget);
      return 1;
    }
    stats.budgetMs = value;
  }
  stats.samplerRunning = pthread_create(&stats.sampler, nullptr, sampleCalls, nullptr) == 0;
  if (!stats.samplerRunning) {
    printf("runner: no sampling thread for the frame timing (RUQ_RUNNER_STATS); the shares of host calls and "
           "yields are left out\n");
    fflush(stdout);
  }
  return 0;
}

void observeDispatch(uint32_t device, int32_t number, void* systemData) {
  if (device != DEV_SURFACE || number != RUQ_SURFACE_CB_BLIT) return;
  // Frames are the application's: what the splash screen presents while the
  // module loads is not counted, so frame 0 is the game's first.
  if (!applicationRunning()) return;
  int64_t index = runner.presented++;
  statsFrame();
  mixOneFrame();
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

// SDL_mixer opens the audio through here (this definition takes the place of
// SDL's for the whole program). Without a recording it is SDL's own call.
extern "C" int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
  using Open = int (*)(SDL_AudioSpec*, SDL_AudioSpec*);
  static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudio"));
  if (!real) {
    SDL_SetError("SDL_OpenAudio of the SDL library is not found");
    return -1;
  }
  if (!capture.path || !desired) return real(desired, obtained);
  SDL_AudioSpec silent = *desired;
  silent.callback = playSilence;
  silent.userdata = nullptr;
  SDL_AudioSpec got = silent;
  int result = real(&silent, &got);
  if (result != 0) return result;
  if (obtained) *obtained = got;
  uint32_t frameBytes = uint32_t(got.freq) / kFramesPerSecond * got.channels * 2;
  if (got.format != AUDIO_S16LSB || frameBytes == 0 || frameBytes > kMixLimit) {
    printf("runner: the sound output (%d Hz, %d channels, format 0x%x) cannot be recorded "
           "(RUQ_RUNNER_AUDIO); it plays unrecorded\n", got.freq, got.channels, got.format);
    fflush(stdout);
    SDL_CloseAudio();
    return real(desired, obtained);
  }
  // A later module's sound goes on in the same recording when its format is
  // the same.
  if (capture.file && (got.freq != capture.frequency || got.channels != capture.channels)) {
    printf("runner: a later module's sound (%d Hz, %d channels) is not recorded: the recording is of %d Hz, "
           "%d channels\n", got.freq, got.channels, int(capture.frequency), int(capture.channels));
    fflush(stdout);
    SDL_CloseAudio();
    return real(desired, obtained);
  }
  if (!capture.file) capture.file = fopen(capture.path, "wb");
  if (!capture.file || !writeWavHeader(capture.file, got.freq, got.channels, capture.dataBytes)) {
    printf("runner: the sound recording %s cannot be written (RUQ_RUNNER_AUDIO)\n", capture.path);
    fflush(stdout);
  }
  capture.mix = desired->callback;
  capture.userData = desired->userdata;
  capture.frequency = got.freq;
  capture.channels = got.channels;
  capture.frameBytes = frameBytes;
  return 0;
}

// Nothing may be mixed once SDL_mixer has closed the audio.
extern "C" void SDL_CloseAudio(void) {
  using Close = void (*)();
  static Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "SDL_CloseAudio"));
  capture.mix = nullptr;
  capture.userData = nullptr;
  if (real) real();
}

bool runnerRecordsSound() { return capture.path != nullptr; }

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
  capture = AudioCapture{};
  capture.path = getenv("RUQ_RUNNER_AUDIO");
  if (capture.path && !*capture.path) capture.path = nullptr;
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
  if (startStats() != 0) return 1;
  if (runner.framesFolder || runner.script.count || capture.path || stats.path) callbackSetObserver(observeDispatch);
  return 0;
}

void runnerStop() {
  callbackSetObserver(nullptr);
  finishStats();
  finishAudio();
  inputScriptFree(&runner.script);
  runner = Runner{};
}

const char* runnerAppendConfig() { return runner.appendConfig; }

void runnerPump() {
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
