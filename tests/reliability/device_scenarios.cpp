// The devices' work the sweep makes allocations fail in: a frame of the
// surface, the GL bridge's start, a game's EGL set-up and a frame drawn with
// OpenGL ES, a JPEG still, video playback, a sound and a piece of music,
// secure storage, decompression streams, datagrams on loopback, digests and a
// signature.
// Each runs the way a game uses the device and compares what it got with
// what the same work gives without failures.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
// After stdio.h, which it leans on.
#include <jpeglib.h>

#include <SDL.h>

#include <string>
#include <vector>

#include <ruq/audio.h>
#include <ruq/compression.h>
#include <ruq/crypto.h>
#include <ruq/errors.h>
#include <ruq/gl.h>
#include <ruq/securestorage.h>
#include <ruq/socket.h>
#include <ruq/sound.h>
#include <ruq/surface.h>
#include <ruq/video.h>

#include "core/device.h"
#include "core/error.h"
#include "core/state.h"
#include "display/pixel.h"
#include "display/surface.h"
#include "fs/fs.h"
#include "loader/exports.h"
#include "platform/egl_context.h"
#include "media/still.h"
#include "memory/internal.h"
#include "net/socket.h"
#include "startup/run.h"
#include "sweep.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Starts the memory manager and `devices` with the application's error
// recording on: 0, or the refusal of the scenario's first step (-1 for the
// memory manager, which cannot start without memory and says nothing by
// design; the host then ends).
int startDevices(uint32_t devices) {
  if (memoryManagerStart() != 0) return -1;
  if (devicesStart(SW_ERROR | devices) != 0) return 1;
  errorEnableForApp();
  return 0;
}

void stopDevices() {
  errorDisableForApp();
  devicesStop(DEVICES_ALL);
  memoryManagerStop();
}

// A refused step: the device's error goes to the sweep, which decides
// whether it said memory ran out.
int refusedAt(int step, uint32_t device) {
  sweepRecordError(errorPeek(device, nullptr));
  return step;
}

// Runs the scenario's work again, as the next module would.
template <int (*run)()>
std::string again() {
  sweepMessagesClear();
  const int refused = run();
  if (refused) {
    return "the same work refused at step " + std::to_string(refused) + ": " + sweepMessages();
  }
  return "";
}

// ---- The surface: the mode made, a frame drawn in two formats, presented.

int surfaceRun() {
  unsetenv("RUQ_HEADLESS");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  int refused = 0;
  if ((refused = startDevices(SW_CALLBACKS | SW_CONFIG | SW_FILE | SW_SURFACE)) == 0) {
    surfaceConfigureForApp();
    const ruqPixelType types[] = {RUQ_PIXEL_RGB565, RUQ_PIXEL_XRGB8888};
    for (int pass = 0; pass < 2 && !refused; pass++) {
      if (ruqSurfaceSetFormat(types[pass], 0, nullptr, pass) != 0) {
        refused = refusedAt(3, DEV_SURFACE);
        break;
      }
      uint8_t* pixels = static_cast<uint8_t*>(ruqSurfaceGetPixels());
      const int32_t pitch = ruqSurfaceGetInt(2), height = ruqSurfaceGetInt(1);
      if (!pixels || pitch <= 0 || height <= 0) {
        refused = refusedAt(4, DEV_SURFACE);
        break;
      }
      for (int32_t y = 0; y < height; y++) memset(pixels + int64_t(y) * pitch, y & 0xFF, size_t(pitch));
      if (ruqSurfacePresent() != 0) refused = refusedAt(5, DEV_SURFACE);
    }
  }
  stopDevices();
  SDL_Quit();
  setenv("RUQ_HEADLESS", "1", 1);
  return refused;
}

// ---- The GL bridge over the machine's Mesa: the libraries loaded, the
// version words read, on the headless surface.

int glRun() {
  int refused = startDevices(SW_CALLBACKS | SW_CONFIG | SW_FILE | SW_SURFACE);
  if (refused) {
  } else if (devicesStart(SW_GL) != 0 || !deviceEnabled(SW_GL)) {
    refused = refusedAt(2, DEV_GL);
  } else if (ruqGLGetInt(RUQ_GL_PROP_EGL_VERSION) <= 0) {
    refused = refusedAt(3, DEV_GL);
  }
  stopDevices();
  exportTableFree();
  return refused;
}

// ---- A game's EGL set-up through the export table, as a module calls it,
// then a frame cleared with OpenGL ES, read back and shown. Without a window
// the context is Mesa's, off screen.

// The function a module's import of `name` is bound to.
template <typename Function>
Function slotNamed(const char* name) {
  for (int slot = 0; slot < EXPORT_COUNT; slot++) {
    if (exportNames[slot] && strcmp(exportNames[slot], name) == 0)
      return reinterpret_cast<Function>(exportTable.functions[slot]);
  }
  fprintf(stderr, "no export slot is named %s\n", name);
  exit(3);
}

// Mesa unloads its driver when the display is terminated and the OpenGL ES
// library goes when the GL device stops; LeakSanitizer then no longer sees
// what their globals hold and takes it for leaks. A context made once before
// the count is armed loads them all, and each is held open from then on.
int holdLoaded(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && info->dlpi_name[0] == '/') dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}

void glPrepare() {
  sweepScratchEnter();
  void* gles = dlopen("libGLESv1_CM.so.1", RTLD_NOW | RTLD_GLOBAL);
  if (!gles || platformGLContextOpen(1, nullptr, 8, 8) != 0) {
    fprintf(stderr, "gl: no OpenGL ES 1.x context off screen: %s\n", gles ? platformGLFailure() : dlerror());
    exit(3);
  }
  dl_iterate_phdr(holdLoaded, nullptr);
  platformGLContextClose();
}

using EglHandle = uintptr_t;
constexpr int32_t kEglNone = 0x3038;
constexpr int32_t kFrameWidth = 320, kFrameHeight = 480;

// Set for the run made before the count is armed.
bool holdLibrariesOnceMade = false;
// Whether the last run's context drew on a window.
bool contextWasOnWindow = false;

int glContextRun() {
  int refused = startDevices(SW_CALLBACKS | SW_CONFIG | SW_FILE | SW_SURFACE);
  if (refused) {
    stopDevices();
    return refused;
  }
  if (devicesStart(SW_GL) != 0 || !deviceEnabled(SW_GL)) {
    refused = refusedAt(2, DEV_GL);
  } else if (exportTableBuild(), exportTable.count == 0) {
    refused = 3;  // the internal heap has said memory ran out
  } else {
    exportTableBindGL();  // as the link does for a game that imports OpenGL ES
  }
  EglHandle display = 0, context = 0, surface = 0;
  auto getDisplay = refused ? nullptr : slotNamed<EglHandle (*)(EglHandle)>("eglGetDisplay");
  if (!refused) {
    auto initialize = slotNamed<uint32_t (*)(EglHandle, int32_t*, int32_t*)>("eglInitialize");
    auto chooseConfig =
        slotNamed<uint32_t (*)(EglHandle, const int32_t*, EglHandle*, int32_t, int32_t*)>("eglChooseConfig");
    auto createSurface =
        slotNamed<EglHandle (*)(EglHandle, EglHandle, EglHandle, const int32_t*)>("eglCreateWindowSurface");
    auto createContext =
        slotNamed<EglHandle (*)(EglHandle, EglHandle, EglHandle, const int32_t*)>("eglCreateContext");
    auto makeCurrent = slotNamed<uint32_t (*)(EglHandle, EglHandle, EglHandle, EglHandle)>("eglMakeCurrent");
    const int32_t attributes[] = {0x3024, 5, 0x3023, 6, 0x3022, 5, kEglNone};  // red, green, blue sizes
    EglHandle config = 0;
    int32_t configs = 0;
    int32_t major = 0, minor = 0;
    if (!(display = getDisplay(EglHandle(ruqGLGetNativeHandle()))) || !initialize(display, &major, &minor) ||
        !chooseConfig(display, attributes, &config, 1, &configs) || configs != 1 ||
        !(surface = createSurface(display, config, EglHandle(ruqGLGetNativeHandle()), nullptr)) ||
        !(context = createContext(display, config, 0, nullptr)) || !makeCurrent(display, surface, surface, context)) {
      refused = 4;
    }
  }
  // The libraries a window's context loads are known only once it is made.
  if (!refused && holdLibrariesOnceMade) dl_iterate_phdr(holdLoaded, nullptr);
  contextWasOnWindow = !refused && platformGLContextOnWindow();
  if (!refused) {
    auto clearColor = slotNamed<void (*)(float, float, float, float)>("glClearColor");
    auto clear = slotNamed<void (*)(uint32_t)>("glClear");
    auto enable = slotNamed<void (*)(uint32_t)>("glEnable");
    auto disable = slotNamed<void (*)(uint32_t)>("glDisable");
    auto scissor = slotNamed<void (*)(int32_t, int32_t, int32_t, int32_t)>("glScissor");
    auto readPixels =
        slotNamed<void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, void*)>("glReadPixels");
    auto swapBuffers = slotNamed<uint32_t (*)(EglHandle, EglHandle)>("eglSwapBuffers");
    constexpr uint32_t kColourBuffer = 0x4000, kScissorTest = 0x0C11, kRgba = 0x1908, kBytes = 0x1401;
    clearColor(1.0f, 0.0f, 128 / 255.0f, 1.0f);
    clear(kColourBuffer);
    enable(kScissorTest);
    scissor(10, 20, 30, 40);
    clearColor(0.0f, 1.0f, 0.0f, 1.0f);
    clear(kColourBuffer);
    disable(kScissorTest);
    std::vector<uint8_t> frame(size_t(kFrameWidth) * kFrameHeight * 4, 0);
    readPixels(0, 0, kFrameWidth, kFrameHeight, kRgba, kBytes, frame.data());
    // The clear colour, and the scissor's box in green (rows count up from
    // the bottom); alpha aside, which the configuration has none of.
    int wrong = 0;
    for (int32_t y = 0; y < kFrameHeight; y++) {
      for (int32_t x = 0; x < kFrameWidth; x++) {
        const bool boxed = x >= 10 && x < 40 && y >= 20 && y < 60;
        const uint8_t* pixel = &frame[(size_t(y) * kFrameWidth + size_t(x)) * 4];
        const uint8_t expected[3] = {uint8_t(boxed ? 0 : 255), uint8_t(boxed ? 255 : 0), uint8_t(boxed ? 0 : 128)};
        wrong += memcmp(pixel, expected, 3) != 0;
      }
    }
    if (wrong) {
      // Not drawn though every EGL call said it worked: the context was
      // never made, and why must have been said.
      refused = 5;
    } else if (!swapBuffers(display, surface)) {
      refused = 6;
    }
  }
  if (context) slotNamed<uint32_t (*)(EglHandle, EglHandle)>("eglDestroyContext")(display, context);
  if (surface) slotNamed<uint32_t (*)(EglHandle, EglHandle)>("eglDestroySurface")(display, surface);
  if (display) slotNamed<uint32_t (*)(EglHandle)>("eglTerminate")(display);
  // The table lives in the internal heap, which goes with the memory manager.
  exportTableFree();
  stopDevices();
  return refused;
}

// ---- The same on a real window: SDL's X11 driver on the display the test
// run starts (Xvfb), the context on the window's EGL surface.

int glWindowRun() {
  unsetenv("RUQ_HEADLESS");
  setenv("SDL_VIDEODRIVER", "x11", 1);
  int refused = SDL_Init(SDL_INIT_VIDEO) != 0 ? 1 : glContextRun();
  SDL_Quit();
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("RUQ_HEADLESS", "1", 1);
  return refused;
}

void glWindowPrepare() {
  sweepScratchEnter();
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "gl-window needs an X display: run it under tests/unit/startup/with_xvfb.py\n");
    exit(3);
  }
  holdLibrariesOnceMade = true;
  const int refused = glWindowRun();
  holdLibrariesOnceMade = false;
  if (refused != 0 || !contextWasOnWindow) {
    fprintf(stderr, "gl-window: the run without failures %s: %s\n",
            refused ? "refused" : "drew off screen, not on the window", sweepMessages().c_str());
    exit(3);
  }
}

// ---- A JPEG still drawn onto a surface in memory.

Bytes jpegFile;

void makeJpeg() {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 64;
  info.image_height = 48;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(64 * 3);
  while (info.next_scanline < info.image_height) {
    for (size_t i = 0; i < row.size(); i++) row[i] = uint8_t(i * 3 + info.next_scanline * 5);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  jpegFile.assign(out, out + size);
  free(out);
}

void stillPrepare() {
  sweepScratchEnter();
  makeJpeg();
}

// What the clean run drew, for the runs with failures to be compared with.
std::vector<uint16_t> stillDrawn;

int stillRun() {
  int refused = startDevices(0);
  std::vector<uint16_t> pixels(80 * 60, 0);
  const ruqSurfaceDesc surface = {80, 60, 160, RUQ_PIXEL_RGB565, pixels.data()};
  const StillResult result = refused ? StillResult::Damaged : stillDraw(jpegFile.data(), jpegFile.size(), 10, 5, surface);
  if (refused) {
  } else if (result == StillResult::NoMemory) {
    sweepRecordError(ERR_MEM);
    refused = 2;
  } else if (result != StillResult::Drawn) {
    refused = 3;
  } else if (stillDrawn.empty()) {
    stillDrawn = pixels;
  } else if (pixels != stillDrawn) {
    refused = 4;  // drawn, but not what the clean run drew
  }
  stopDevices();
  return refused;
}

// ---- Video playback: a JPEG still from a file of the data folder and
// one from memory cut by the surface's corner, each shown on the
// application surface (a mode of SDL's dummy driver, 176 x 208), and its end
// reported to the game.

int videoFinished;
int32_t onVideoFinished(void*, void*) {
  videoFinished++;
  return 0;
}

// The application surface after both stills in a run without failures,
// made before the count is armed.
std::vector<uint8_t> videoShown;
int videoRun();

void videoPrepare() {
  sweepScratchEnter();
  makeJpeg();
  FILE* file = fopen("intro.jpg", "wb");
  if (!file || fwrite(jpegFile.data(), 1, jpegFile.size(), file) != jpegFile.size() || fclose(file) != 0) exit(3);
  // Both stills must have landed: the pixels inside each differ from the
  // background the run paints first.
  const int32_t pitch = 176 * 2;
  const auto background = [&](int32_t x, int32_t y) {
    return videoShown.size() >= size_t(pitch) * size_t(y + 1) && videoShown[size_t(y) * pitch + size_t(x) * 2] == 0x5A &&
           videoShown[size_t(y) * pitch + size_t(x) * 2 + 1] == 0x5A;
  };
  if (videoRun() != 0 || videoShown.size() != size_t(pitch) * 208 || background(30, 40) || background(20, 200)) {
    fprintf(stderr, "video: the run without failures did not show both stills: %s\n", sweepMessages().c_str());
    exit(3);
  }
}

int videoRun() {
  unsetenv("RUQ_HEADLESS");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  int refused = startDevices(SW_CALLBACKS | SW_CONFIG | SW_FILE | SW_SURFACE | SW_VIDEO);
  videoFinished = 0;
  uint8_t* pixels = nullptr;
  int32_t pitch = 0, height = 0;
  if (refused) {
  } else if (driveSetRoot("rom://", sweepScratchFolder().c_str()),
             ruqVideoRegister(RUQ_VIDEO_CB_FINISHED, onVideoFinished, nullptr) != 0) {
    refused = refusedAt(2, DEV_VIDEO);
  } else if (surfaceConfigureForApp(), ruqSurfaceSetFormat(RUQ_PIXEL_RGB565, 0, nullptr, 0) != 0) {
    refused = refusedAt(3, DEV_SURFACE);
  } else if (!(pixels = static_cast<uint8_t*>(ruqSurfaceGetPixels())) || (pitch = ruqSurfaceGetInt(2)) <= 0 ||
             (height = ruqSurfaceGetInt(1)) <= 0) {
    refused = refusedAt(4, DEV_SURFACE);
  } else {
    memset(pixels, 0x5A, size_t(pitch) * size_t(height));
    if (ruqVideoPlay("rom://intro.jpg", 1, 10, 20, 64, 48) != 0) {
      refused = refusedAt(5, DEV_VIDEO);
    } else if (ruqVideoPlayFromBuffer(jpegFile.data(), int32_t(jpegFile.size()), 1, -8, 170, 64, 48) != 0) {
      refused = refusedAt(6, DEV_VIDEO);
    } else if (videoFinished != 2) {
      refused = 7;  // shown, but the game never heard that it ended
    } else {
      pixels = static_cast<uint8_t*>(ruqSurfaceGetPixels());
      std::vector<uint8_t> shown(pixels, pixels + size_t(pitch) * size_t(height));
      if (videoShown.empty()) {
        videoShown = shown;
      } else if (shown != videoShown) {
        refused = 8;  // shown, but not what the clean run showed
      }
    }
  }
  stopDevices();
  SDL_Quit();
  setenv("RUQ_HEADLESS", "1", 1);
  return refused;
}

// ---- A sound on the mixer and music from a file, SDL's dummy audio.

Bytes waveFile;
std::vector<int16_t> soundSamples;

void appendLittle(Bytes& bytes, uint32_t value, int size) {
  for (int i = 0; i < size; i++) bytes.push_back(uint8_t(value >> (8 * i)));
}

void soundPrepare() {
  sweepScratchEnter();
  soundSamples.resize(4000);
  for (size_t i = 0; i < soundSamples.size(); i++) soundSamples[i] = int16_t((i % 40) * 800 - 16000);
  const uint32_t frames = 11025, bytes = frames * 2;
  waveFile.clear();
  for (char c : std::string("RIFF")) waveFile.push_back(uint8_t(c));
  appendLittle(waveFile, 36 + bytes, 4);
  for (char c : std::string("WAVEfmt ")) waveFile.push_back(uint8_t(c));
  appendLittle(waveFile, 16, 4);
  appendLittle(waveFile, 1, 2);  // PCM
  appendLittle(waveFile, 1, 2);  // mono
  appendLittle(waveFile, 11025, 4);
  appendLittle(waveFile, 11025 * 2, 4);
  appendLittle(waveFile, 2, 2);
  appendLittle(waveFile, 16, 2);
  for (char c : std::string("data")) waveFile.push_back(uint8_t(c));
  appendLittle(waveFile, bytes, 4);
  for (uint32_t i = 0; i < frames; i++) appendLittle(waveFile, uint32_t(int16_t((i % 50) * 600 - 15000)), 2);
  FILE* file = fopen("music.wav", "wb");
  if (!file || fwrite(waveFile.data(), 1, waveFile.size(), file) != waveFile.size() || fclose(file) != 0) exit(3);
}

int soundRun() {
  int refused = startDevices(SW_CONFIG | SW_TIMER | SW_FILE | SW_CALLBACKS);
  if (refused) {
  } else if (driveSetRoot("rom://", sweepScratchFolder().c_str()), devicesStart(SW_SOUND | SW_AUDIO) != 0) {
    refused = 2;  // the devices' start reports for itself
  } else if (ruqSoundChannelPlay(3, soundSamples.data(), int32_t(soundSamples.size()), 0, 0) != 0) {
    refused = refusedAt(3, DEV_SOUND);
  } else if (ruqAudioPlay("rom://music.wav", 0) != 0) {
    refused = refusedAt(4, DEV_AUDIO);
  } else {
    ruqSoundChannelStop(3);
    ruqAudioStop();
  }
  stopDevices();
  return refused;
}

// ---- Secure storage: a block stored, read back, deleted.

std::string secureBlock() {
  std::string block(3000, 0);
  for (size_t i = 0; i < block.size(); i++) block[i] = char(i * 13 + i / 97);
  return block;
}

int secureRun() {
  const std::string block = secureBlock();
  std::string back(block.size(), 0);
  int refused = startDevices(SW_FILE | SW_SECURE_STORAGE);
  if (refused) {
  } else if (ramDriveSetup() != 0) {
    refused = 1;
  } else if (ruqSecureStoragePut(block.data(), uint32_t(block.size())) != 0) {
    refused = refusedAt(2, DEV_SECURE_STORAGE);
  } else if (ruqSecureStorageGet(&back[0], uint32_t(back.size())) != 0) {
    refused = refusedAt(3, DEV_SECURE_STORAGE);
  } else if (back != block) {
    refused = 4;  // the worst outcome: wrong data without a word
  } else if (ruqSecureStoragePut(nullptr, 0) != 0) {
    refused = refusedAt(5, DEV_SECURE_STORAGE);
  }
  stopDevices();
  return refused;
}

// ---- Decompression: one call over a buffer, and a stream of each format.

Bytes plainData;
Bytes packedData[3];  // zlib, gzip, LZMA-alone
const int32_t packedFormats[3] = {RUQ_COMPRESSION_ZLIB, RUQ_COMPRESSION_GZIP, RUQ_COMPRESSION_LZMA};

void compressionPrepare() {
  sweepScratchEnter();
  plainData.resize(50000);
  for (size_t i = 0; i < plainData.size(); i++) plainData[i] = uint8_t((i * 7) % 251 ^ (i >> 9));
  packedData[0] = sweepDeflated(plainData, 15);
  packedData[1] = sweepDeflated(plainData, 15 + 16);
  packedData[2] = sweepLzmaAlone(plainData);
}

struct Source {
  const Bytes* bytes;
  size_t at;
};

int32_t readSource(ruqCompressionReadRequest* request, void* context) {
  Source* source = static_cast<Source*>(context);
  const size_t left = source->bytes->size() - source->at;
  const size_t count = size_t(request->count) < left ? size_t(request->count) : left;
  memcpy(request->buffer, source->bytes->data() + source->at, count);
  source->at += count;
  return int32_t(count);
}

int compressionRun() {
  if (const int refused = startDevices(SW_COMPRESSION)) {
    stopDevices();
    return refused;
  }
  int refused = 0;
  Bytes out(plainData.size() + 16);
  for (int kind = 0; kind < 3 && !refused; kind++) {
    void* output = out.data();
    int32_t length = int32_t(out.size());
    if (ruqCompressionDecompress(packedData[kind].data(), int32_t(packedData[kind].size()), &output, &length,
                                 RUQ_COMPRESSION_DETECT) != 0) {
      refused = refusedAt(2 + kind * 10, DEV_COMPRESSION);
    } else if (Bytes(out.begin(), out.begin() + length) != plainData) {
      refused = 3 + kind * 10;
    }
    if (refused) break;
    Source source = {&packedData[kind], 0};
    ruqCompressionStream* stream = ruqCompressionDecompressStreamOpen(packedFormats[kind], readSource, &source);
    if (!stream) {
      refused = refusedAt(4 + kind * 10, DEV_COMPRESSION);
      break;
    }
    Bytes got;
    for (;;) {
      uint8_t piece[3000];
      int32_t count = int32_t(sizeof piece);
      if (ruqCompressionDecompressStreamRead(stream, piece, &count) != 0) {
        refused = refusedAt(5 + kind * 10, DEV_COMPRESSION);
        break;
      }
      if (count == 0) break;
      got.insert(got.end(), piece, piece + count);
    }
    ruqCompressionDecompressStreamClose(stream);
    if (!refused && got != plainData) refused = 6 + kind * 10;
  }
  stopDevices();
  return refused;
}

// ---- Datagrams between two of the application's sockets on loopback.

int socketsRun() {
  if (const int refused = startDevices(SW_CALLBACKS | SW_SOCKET)) {
    stopDevices();
    return refused;
  }
  int refused = 0;
  ruqSocket* receiver = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocket* sender = ruqSocketCreate(RUQ_SOCKET_UDP, RUQ_SOCKET_FAMILY_IPV4);
  ruqSocketAddress local = {};
  local.family = RUQ_SOCKET_FAMILY_IPV4;
  local.ipv4 = inet_addr("127.0.0.1");
  ruqSocketAddress bound = {};
  if (!receiver || !sender) {
    refused = refusedAt(2, DEV_SOCKET);
  } else if (ruqSocketBind(receiver, &local, 0) != 0 || ruqSocketGetLocalName(receiver, &bound) != 0) {
    refused = refusedAt(3, DEV_SOCKET);
  } else if (ruqSocketSendTo(sender, "a datagram", 10, 0, &bound) != 10) {
    refused = refusedAt(4, DEV_SOCKET);
  } else {
    char buffer[64];
    ruqSocketAddress from;
    int32_t got = -1;
    // Loopback delivers at once; the poll is served as the frame loop would.
    for (int pass = 0; pass < 100000 && got < 0; pass++) {
      socketPoll();
      got = ruqSocketRecvFrom(receiver, buffer, sizeof buffer, 0, &from);
      if (got < 0 && errorPeek(DEV_SOCKET, nullptr) != ERR_SOCKET_WOULD_BLOCK) break;
      if (got < 0) sched_yield();
    }
    if (got < 0) {
      refused = refusedAt(5, DEV_SOCKET);
    } else if (got != 10 || memcmp(buffer, "a datagram", 10) != 0) {
      refused = 6;
    }
  }
  if (receiver) ruqSocketClose(receiver);
  if (sender) ruqSocketClose(sender);
  stopDevices();
  return refused;
}

// ---- Digests, random numbers and a signature check.

// A 1024-bit modulus of all ones with exponent 1: the signature is the
// padded digest itself, so the check is a real one without a private key.
Bytes signatureFor(const uint8_t* digest) {
  static const uint8_t digestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                       0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  Bytes block = {0x00, 0x01};
  block.insert(block.end(), 128 - 3 - sizeof digestInfo - 20, 0xFF);
  block.push_back(0x00);
  block.insert(block.end(), digestInfo, digestInfo + sizeof digestInfo);
  block.insert(block.end(), digest, digest + 20);
  return block;
}

int cryptoRun() {
  if (const int refused = startDevices(SW_CRYPTO)) {
    stopDevices();
    return refused;
  }
  int refused = 0;
  const std::string message = "the level was finished in 1234 frames";
  uint8_t whole[RUQ_SHA1_DIGEST_SIZE], pieces[RUQ_SHA1_DIGEST_SIZE];
  ruqSha1Context* contexts[2] = {ruqCryptoSha1Init(), ruqCryptoSha1Init()};
  if (ruqCryptoSha1(message.data(), uint32_t(message.size()), whole) != 0) {
    refused = refusedAt(2, DEV_CRYPTO);
  } else if (!contexts[0] || !contexts[1]) {
    refused = refusedAt(3, DEV_CRYPTO);
  } else if (ruqCryptoSha1Update(contexts[0], message.data(), 10) != 0 ||
             ruqCryptoSha1Update(contexts[0], message.data() + 10, uint32_t(message.size() - 10)) != 0 ||
             ruqCryptoSha1Final(contexts[0], pieces) != 0) {
    contexts[0] = nullptr;
    refused = refusedAt(4, DEV_CRYPTO);
  } else if (contexts[0] = nullptr, memcmp(whole, pieces, sizeof whole) != 0) {
    refused = 5;
  } else {
    const Bytes signature = signatureFor(whole);
    const Bytes modulus(128, 0xFF);
    const uint8_t exponent[] = {1};
    if (ruqCryptoSignatureVerify(signature.data(), uint32_t(signature.size()), whole, sizeof whole,
                                 modulus.data(), uint32_t(modulus.size()), exponent, 1) != 0) {
      refused = refusedAt(6, DEV_CRYPTO);
    }
    (void)ruqCryptoRandom();
  }
  for (ruqSha1Context* context : contexts) {
    if (context) ruqCryptoSha1Final(context, nullptr);
  }
  stopDevices();
  return refused;
}

const Scenario table[] = {
    {"surface", true, sweepScratchEnter, surfaceRun, again<surfaceRun>, sweepScratchLeave},
    {"gl", true, glPrepare, glRun, again<glRun>, sweepScratchLeave},
    {"gl-context", true, glPrepare, glContextRun, again<glContextRun>, sweepScratchLeave},
    {"gl-window", false, glWindowPrepare, glWindowRun, again<glWindowRun>, sweepScratchLeave, true},
    {"still-jpeg", true, stillPrepare, stillRun, again<stillRun>, sweepScratchLeave},
    {"video", true, videoPrepare, videoRun, again<videoRun>, sweepScratchLeave},
    {"sound-music", true, soundPrepare, soundRun, again<soundRun>, sweepScratchLeave},
    {"secure-storage", true, sweepScratchEnter, secureRun, again<secureRun>, sweepScratchLeave},
    {"compression", true, compressionPrepare, compressionRun, again<compressionRun>, sweepScratchLeave},
    {"sockets", true, sweepScratchEnter, socketsRun, again<socketsRun>, sweepScratchLeave},
    {"crypto", true, sweepScratchEnter, cryptoRun, again<cryptoRun>, sweepScratchLeave},
};

}  // namespace

const Scenario* deviceScenarios(int* count) {
  *count = int(sizeof table / sizeof table[0]);
  return table;
}
