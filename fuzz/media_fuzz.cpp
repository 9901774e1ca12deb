// Media files from outside, through the same checks the devices make and
// then into the real decoders:
// - the probe walks any bytes through a memory file without reading outside
//   them or looping, and a still that probes as a JPEG is decoded by libjpeg
//   and drawn at a position taken from the input onto a small surface
//   guarded on every side;
// - music the audio device recognises and passes (a WAV whose chunks and
//   fields hold, an MP3 whose tag leads to a frame) is loaded by SDL_mixer's
//   loader for that codec and played to its end on SDL's disk driver, so the
//   decoders run on the audio thread as they do in the host.
//
// Input: two bytes of position (signed x and y), then the file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include <ruq/audio.h>
#include <ruq/file.h>

#include "core/device.h"
#include "display/pixel.h"
#include "media/media_probe.h"
#include "media/probe.h"
#include "media/still.h"

namespace {

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 30;
constexpr int32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
constexpr int kOutputFrequency = 44100;

std::mutex finishedLock;
std::condition_variable finishedSignal;
bool finished = false;

void musicFinished() {
  std::lock_guard<std::mutex> hold(finishedLock);
  finished = true;
  finishedSignal.notify_all();
}

bool started() {
  static bool done = [] {
    if (devicesStart(SW_ERROR | SW_CALLBACKS | SW_CONFIG | SW_FILE) != 0) return false;
    // Played as fast as the decoders go, into nothing.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(kOutputFrequency, AUDIO_S16LSB, 1, 1024) != 0) return false;
    Mix_HookMusicFinished(musicFinished);
    return true;
  }();
  return done;
}

void drawStill(const std::vector<uint8_t>& file, int32_t x, int32_t y) {
  for (ruqPixelType type : {RUQ_PIXEL_RGB565, RUQ_PIXEL_RGB888, RUQ_PIXEL_XRGB8888}) {
    int32_t pitch = kWidth * pixelBytes(type) + 4;
    std::vector<uint8_t> block(size_t(kGuard * 2 + pitch * kHeight), kGuardByte);
    ruqSurfaceDesc surface = {kWidth, kHeight, pitch, type, block.data() + kGuard};
    stillDraw(file.data(), file.size(), x, y, surface);
    for (int32_t i = 0; i < kGuard; i++)
      if (block[size_t(i)] != kGuardByte || block[block.size() - 1 - size_t(i)] != kGuardByte) __builtin_trap();
    // The four bytes past each row's pixels belong to no pixel.
    for (int32_t row = 0; row < kHeight; row++)
      for (int32_t i = 0; i < 4; i++)
        if (block[size_t(kGuard + row * pitch + kWidth * pixelBytes(type) + i)] != kGuardByte) __builtin_trap();
  }
}

// The decoder's view of a music file the audio device would play, or an
// empty vector with the type MUS_NONE when the device would refuse it.
Mix_MusicType checkMusic(std::vector<uint8_t>& file) {
  ruqFile* memory = ruqFileOpenFromMemory(file.data(), uint32_t(file.size()));
  if (!memory) return MUS_NONE;
  uint8_t header[AUDIO_HEADER_SIZE];
  uint32_t count = ruqFileRead(header, 1, sizeof header, memory);
  int32_t codec = audioRecognise(header, count, memory);
  Mix_MusicType type = MUS_NONE;
  WaveLayout wave{};
  if (codec == RUQ_AUDIO_CODEC_PCM && audioCheckWave(memory, kOutputFrequency, &wave)) {
    type = MUS_WAV;
  } else if (codec == RUQ_AUDIO_CODEC_MP3 && audioCheckMp3(memory)) {
    type = MUS_MP3;
  }
  ruqFileClose(memory);
  if (type == MUS_WAV) {
    // The size the device puts in place of a data chunk's claim is what the
    // file holds, in whole frames.
    if (uint64_t(wave.dataSizeAt) + 4 + wave.dataSize > file.size()) __builtin_trap();
    if (wave.resized)
      for (int i = 0; i < 4; i++) file[wave.dataSizeAt + uint32_t(i)] = uint8_t(wave.dataSize >> (8 * i));
  }
  return type;
}

void playMusic(const std::vector<uint8_t>& file, Mix_MusicType type) {
  SDL_RWops* rw = SDL_RWFromConstMem(file.data(), int(file.size()));
  if (!rw) return;
  Mix_Music* music = Mix_LoadMUSType_RW(rw, type, 1);
  if (!music) return;
  {
    std::lock_guard<std::mutex> hold(finishedLock);
    finished = false;
  }
  if (Mix_PlayMusic(music, 1) == 0) {
    // A file that never ends is the fault to find: libFuzzer's time limit
    // reports it.
    std::unique_lock<std::mutex> hold(finishedLock);
    finishedSignal.wait(hold, [] { return finished; });
  }
  Mix_HaltMusic();
  Mix_FreeMusic(music);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!started() || size < 3) return 0;
  int32_t x = int8_t(data[0]);
  int32_t y = int8_t(data[1]);
  std::vector<uint8_t> file(data + 2, data + size);

  ruqFile* memory = ruqFileOpenFromMemory(file.data(), uint32_t(file.size()));
  if (!memory) return 0;
  MediaProbeResult result;
  int found = mediaProbe(memory, &result);
  ruqFileClose(memory);
  if (found && (result.brand < 0 || result.brand > MEDIA_FLASH || result.video < 0 || result.video > MEDIA_FLASH ||
                result.audio < 0 || result.audio > MEDIA_FLASH))
    __builtin_trap();
  if (found && result.video == MEDIA_JPEG) {
    drawStill(file, x, y);
    return 0;
  }
  Mix_MusicType type = checkMusic(file);
  if (type != MUS_NONE) playMusic(file, type);
  return 0;
}
