// The Audio device: one music track at a time from a file, played by
// SDL_mixer's music player on the output the sound mixer opened, with the
// play position kept here from the host timer.
#include <stdlib.h>

#include <atomic>

#include <ruq/audio.h>
#include <ruq/file.h>
#include <ruq/video.h>

#include "config/config.h"
#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "core/timer.h"
#include "fs/fs.h"
#include "media/audio_control.h"
#include "media/audio_output.h"
#include "media/mix_library.h"
#include "media/media_probe.h"
#include "media/video.h"

namespace {

struct AudioState {
  // Also set to stopped by the music-finished handler on SDL_mixer's thread.
  std::atomic<int32_t> status;
  int32_t volume;
  int64_t startTime;    // when playing started or resumed
  int64_t accumulated;  // play time before the last pause
  Mix_Music* music;     // kept until the next track or the stop
};

AudioState audio;

// Set while this thread halts the music itself: SDL_mixer calls the
// finished handler from inside Mix_HaltMusic, and the stop raises the
// callback on its own.
thread_local bool haltingHere = false;

bool enabled() { return deviceEnabled(SW_AUDIO) != 0; }

int fail(int32_t code, int32_t severity) {
  errorSet(DEV_AUDIO, code, severity);
  return 1;
}

void releaseMusic() {
  if (!audio.music) return;
  haltingHere = true;
  // A track exists only once SDL_mixer was loaded to make it.
  mixLibraryLoaded()->freeMusic(audio.music);
  haltingHere = false;
  audio.music = nullptr;
}

// Halts what plays and raises callback 2 when something played or was paused.
void stopMusic() {
  int32_t status = audio.status.load();
  if (status != RUQ_AUDIO_PLAYING && status != RUQ_AUDIO_PAUSED) return;
  haltingHere = true;
  mixLibraryLoaded()->haltMusic();
  haltingHere = false;
  audio.status.store(RUQ_AUDIO_STOPPED);
  releaseMusic();
  callbackDispatch(DEV_AUDIO, RUQ_AUDIO_CB_STOPPED, nullptr, nullptr, nullptr, 0);
}

// Frees the play-request mark on every way out of a play operation.
struct PlayRequest {
  bool taken = false;
  bool take() {
    taken = mediaPlayMarkTake() != 0;
    return taken;
  }
  ~PlayRequest() {
    if (taken) mediaPlayMarkRelease();
  }
};

const char* const kSupportSettings[] = {
    "SupportsAudioMIDI", "SupportsAudioMP3", "SupportsAudioAAC", "SupportsAudioAACPLUS",
    "SupportsAudioQCP",  "SupportsAudioPCM", "SupportsAudioSPF", "SupportsAudioAMR",
};

int32_t codecSupported(int32_t codec) {
  if (codec < RUQ_AUDIO_CODEC_MIDI || codec > RUQ_AUDIO_CODEC_AMR) return 0;
  int32_t value;
  if (configGetRuqIntChecked(kSupportSettings[codec - 1], &value) == 0) return value;
  return codec == RUQ_AUDIO_CODEC_MIDI || codec == RUQ_AUDIO_CODEC_MP3 || codec == RUQ_AUDIO_CODEC_PCM;
}

// The codec of an open file from its first bytes, or 0.
int32_t recogniseFile(ruqFile* file) {
  uint8_t header[AUDIO_HEADER_SIZE];
  uint32_t count = ruqFileRead(header, 1, sizeof header, file);
  return audioRecognise(header, count, file);
}

// ---- Handing a file to SDL_mixer.
//
// The decoder is the one for the codec recognised here: left to itself,
// SDL_mixer picks one by the file's extension, so a WAV named ".mp3" went to
// the MP3 decoder and played silence.

// A file read through SDL with four bytes at one offset replaced: the size
// of a cut-off WAV's data chunk, so the loader's end is where the file ends.
struct PatchedFile {
  SDL_RWops* inner;
  int64_t at;
  uint8_t bytes[4];
};

PatchedFile* patchOf(SDL_RWops* rw) { return static_cast<PatchedFile*>(rw->hidden.unknown.data1); }

int patchedSeek(SDL_RWops* rw, int offset, int whence) { return SDL_RWseek(patchOf(rw)->inner, offset, whence); }

int patchedRead(SDL_RWops* rw, void* buffer, int size, int count) {
  PatchedFile* patch = patchOf(rw);
  int64_t start = SDL_RWtell(patch->inner);
  int got = SDL_RWread(patch->inner, buffer, size, count);
  if (got <= 0 || start < 0) return got;
  int64_t end = start + int64_t(got) * size;
  for (int i = 0; i < 4; i++) {
    int64_t offset = patch->at + i;
    if (offset >= start && offset < end) static_cast<uint8_t*>(buffer)[offset - start] = patch->bytes[i];
  }
  return got;
}

int patchedWrite(SDL_RWops*, const void*, int, int) { return -1; }

int patchedClose(SDL_RWops* rw) {
  PatchedFile* patch = patchOf(rw);
  int result = SDL_RWclose(patch->inner);
  free(patch);
  SDL_FreeRW(rw);
  return result;
}

SDL_RWops* openPatched(const char* path, uint32_t at, uint32_t value) {
  SDL_RWops* inner = SDL_RWFromFile(path, "rb");
  if (!inner) return nullptr;
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    SDL_RWclose(inner);
    return nullptr;
  }
  auto* patch = static_cast<PatchedFile*>(malloc(sizeof(PatchedFile)));
  if (!patch) {
    SDL_FreeRW(rw);
    SDL_RWclose(inner);
    return nullptr;
  }
  patch->inner = inner;
  patch->at = at;
  for (int i = 0; i < 4; i++) patch->bytes[i] = uint8_t(value >> (8 * i));
  rw->seek = patchedSeek;
  rw->read = patchedRead;
  rw->write = patchedWrite;
  rw->close = patchedClose;
  rw->hidden.unknown.data1 = patch;
  return rw;
}

// Checks what the decoder would trust: 0 with how to open the file, or the
// error code. Reads the open file; its position is left anywhere.
struct Opening {
  Mix_MusicType type;
  WaveLayout wave;
};
int32_t checkForDecoder(ruqFile* file, int32_t codec, Opening* opening) {
  opening->wave = WaveLayout{};
  const int32_t notAudio = ERR_AUDIO_FORMAT;
  switch (codec) {
    case RUQ_AUDIO_CODEC_PCM:
      opening->type = MUS_WAV;
      return audioCheckWave(file, audioOutput.frequency, &opening->wave) ? ERR_NONE : notAudio;
    case RUQ_AUDIO_CODEC_MP3:
      opening->type = MUS_MP3;
      return audioCheckMp3(file) ? ERR_NONE : notAudio;
    case RUQ_AUDIO_CODEC_MIDI:
      opening->type = MUS_MID;
      return ERR_NONE;
    default:
      // Recognised and allowed by the settings, but SDL_mixer has no decoder
      // for it: the load fails as SDL_mixer's own would.
      opening->type = MUS_NONE;
      return ERR_PARAM;
  }
}

Mix_Music* loadMusic(const char* path, const Opening& opening) {
  SDL_RWops* rw = opening.wave.resized ? openPatched(path, opening.wave.dataSizeAt, opening.wave.dataSize)
                                       : SDL_RWFromFile(path, "rb");
  if (!rw) return nullptr;
  // SDL_mixer closes the file with the music, and on a failed load itself.
  return mixLibraryLoaded()->loadMusicTypeRW(rw, opening.type, 1);
}

int audioStart() {
  audio.status.store(RUQ_AUDIO_STOPPED);
  audio.volume = configGetRuqInt("AudioVolumeDefault", 256);
  audio.startTime = 0;
  audio.accumulated = 0;
  audio.music = nullptr;
  // The output opens with the first track (ruqAudioPlay).
  return 0;
}

void audioStop() {
  haltingHere = true;
  if (const MixLibrary* mix = mixLibraryLoaded(); mix && audioOutput.open) mix->haltMusic();
  haltingHere = false;
  releaseMusic();
  audio.status.store(RUQ_AUDIO_STOPPED);
  audioOutputClose();
}

}  // namespace

const Device audioDevice = {
    .name = "Audio",
    .switchBit = SW_AUDIO,
    .onFailure = StartFailure::Optional,
    .start = audioStart,
    .stop = audioStop,
};

void audioMusicFinished() {
  if (haltingHere) return;
  audio.status.store(RUQ_AUDIO_STOPPED);
  callbackQueue(DEV_AUDIO, RUQ_AUDIO_CB_STOPPED, nullptr, 0, nullptr, 0, nullptr, nullptr);
}

void audioVolumeAdjust(int32_t delta) {
  if (!enabled()) return;
  int32_t volume = audio.volume + delta;
  audio.volume = volume < 0 ? 0 : volume > 256 ? 256 : volume;
}

extern "C" int32_t ruqAudioGetInt(int32_t property) {
  if (property == RUQ_AUDIO_PROP_AVAILABLE) return enabled() ? 1 : 0;
  if (!enabled()) {
    errorSet(DEV_AUDIO, ERR_UNAVAIL, SEV_FAILURE);
    return -1;
  }
  switch (property) {
    case RUQ_AUDIO_PROP_VOLUME: return audio.volume;
    case RUQ_AUDIO_PROP_STATUS: return audio.status.load();
    case RUQ_AUDIO_PROP_POSITION: {
      int32_t status = audio.status.load();
      if (status == RUQ_AUDIO_PLAYING) return int32_t(audio.accumulated + timerNow() - audio.startTime);
      if (status == RUQ_AUDIO_PAUSED) return int32_t(audio.accumulated);
      return 0;
    }
    case 3: return 256;
    case 4: case 5: case 7: return 0;
    default:
      errorSet(DEV_AUDIO, ERR_PARAM, SEV_FAILURE);
      return -1;
  }
}

extern "C" ruqBool ruqAudioIsCodecSupported(int32_t codec) { return enabled() ? codecSupported(codec) : 0; }

extern "C" ruqBool ruqAudioIsPlaying(void) {
  if (!enabled()) {
    errorSet(DEV_AUDIO, ERR_UNAVAIL, SEV_FAILURE);
    return 0;
  }
  return audio.status.load() == RUQ_AUDIO_PLAYING;
}

extern "C" int32_t ruqAudioPause(void) {
  if (!enabled()) return fail(ERR_UNAVAIL, SEV_FAILURE);
  if (audio.status.load() != RUQ_AUDIO_PLAYING) return fail(ERR_AUDIO_STATE, SEV_FAILURE);
  mixLibraryLoaded()->pauseMusic();
  // The music may have ended meanwhile on the audio thread: then it stays ended.
  int32_t playing = RUQ_AUDIO_PLAYING;
  if (!audio.status.compare_exchange_strong(playing, RUQ_AUDIO_PAUSED)) return fail(ERR_AUDIO_STATE, SEV_FAILURE);
  audio.accumulated += timerNow() - audio.startTime;
  return 0;
}

extern "C" int32_t ruqAudioResume(void) {
  if (!enabled()) return fail(ERR_UNAVAIL, SEV_FAILURE);
  if (audio.status.load() != RUQ_AUDIO_PAUSED) return fail(ERR_AUDIO_STATE, SEV_FAILURE);
  audio.startTime = timerNow();
  audio.status.store(RUQ_AUDIO_PLAYING);
  mixLibraryLoaded()->resumeMusic();
  return 0;
}

extern "C" void ruqAudioStop(void) {
  if (!enabled()) {
    errorSet(DEV_AUDIO, ERR_UNAVAIL, SEV_FAILURE);
    return;
  }
  stopMusic();
}

extern "C" int32_t ruqAudioPlay(const char* fileName, int32_t repeatCount) {
  if (!enabled()) return fail(ERR_UNAVAIL, SEV_FAILURE);
  PlayRequest request;
  if (!request.take()) return fail(ERR_AUDIO_STATE, SEV_FAILURE);
  stopMusic();
  if (!fileName) return fail(ERR_PARAM, SEV_FAILURE);
  // The output (and SDL_mixer with it) opens with the first track; the
  // recognition of a WAV file needs its frequency.
  if (audioOutputEnsure() != 0) return fail(ERR_UNAVAIL, SEV_FAILURE);
  // Off the stack: with stacks not switched this runs on the application's small one.
  static char path[FILE_HOST_PATH_SIZE];
  if (driveHostPath(path, fileName, 9, sizeof path, DEV_AUDIO) != 0) {
    // A file that is not there is one that cannot be opened, wherever the
    // search for it stopped.
    if (errorPeek(DEV_AUDIO, nullptr) == ERR_NOT_FOUND) errorSet(DEV_AUDIO, ERR_DATA, SEV_FAILURE);
    return 1;
  }

  errorSuspend();
  ruqFile* file = fileOpen(path, "rb", 1);
  int32_t codec = file ? recogniseFile(file) : 0;
  Opening opening{MUS_NONE, WaveLayout{}};
  int32_t verdict = ERR_AUDIO_FORMAT;
  if (codec && codecSupported(codec)) verdict = checkForDecoder(file, codec, &opening);
  if (file) ruqFileClose(file);
  errorResume();
  if (!file) return fail(ERR_DATA, SEV_FAILURE);
  if (verdict != ERR_NONE) return fail(verdict, SEV_FAILURE);

  ruqVideoStop();  // does nothing here: no video ever plays on this platform
  releaseMusic();
  audio.music = loadMusic(path, opening);
  if (!audio.music) return fail(ERR_PARAM, SEV_FAILURE);
  // Playing before SDL_mixer starts: a short piece can end on the audio
  // thread before this thread goes on, and its end must not be overwritten.
  audio.accumulated = 0;
  audio.startTime = timerNow();
  audio.status.store(RUQ_AUDIO_PLAYING);
  if (mixLibraryLoaded()->playMusic(audio.music, repeatCount == 0 ? -1 : repeatCount) != 0) {
    audio.status.store(RUQ_AUDIO_STOPPED);
    return 1;
  }
  return 0;
}

extern "C" int32_t ruqAudioPlayFromBuffer(const void* buffer, int32_t size, int32_t) {
  if (!enabled()) return fail(ERR_UNAVAIL, SEV_FAILURE);
  PlayRequest request;
  if (!request.take()) return fail(ERR_AUDIO_STATE, SEV_FAILURE);
  stopMusic();
  if (!buffer || size <= int32_t(AUDIO_HEADER_SIZE) - 1) return fail(ERR_PARAM, SEV_FAILURE);
  errorSuspend();
  ruqFile* file = ruqFileOpenFromMemory(const_cast<void*>(buffer), uint32_t(size));
  int32_t codec = file ? recogniseFile(file) : 0;
  if (file) ruqFileClose(file);
  errorResume();
  if (!codec || !codecSupported(codec)) return fail(ERR_AUDIO_FORMAT, SEV_FAILURE);
  // SDL_mixer 1.2 has no music player over memory.
  return fail(ERR_UNSUPPORTED, SEV_FAILURE);
}

extern "C" int32_t ruqAudioSetInt(int32_t property, int32_t value) {
  if (!enabled()) return fail(ERR_UNAVAIL, SEV_FAILURE);
  if (property == RUQ_AUDIO_PROP_VOLUME) {
    audio.volume = value < 0 ? 0 : value > 256 ? 256 : value;
    return 0;
  }
  if (property == 4 && value == 0) return 0;
  return fail(ERR_PARAM, SEV_FAILURE);
}
