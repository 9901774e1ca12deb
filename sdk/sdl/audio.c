// Audio: the program's callback feeds one host sound channel as its
// generator, so it runs on the mixer's thread as SDL runs it on its audio
// thread. The mixer takes signed 16-bit mono samples at its own rate; a
// program that passes no `obtained` spec gets its own format converted.
#include <stdlib.h>
#include <string.h>

#include <ruq/sound.h>

#include "sdl_internal.h"

// The largest callback buffer taken (SDL's own limit on samples is 65535;
// games ask for 512 to 8192) and the converted samples it can make.
enum { MAX_CALLBACK_BYTES = 32768, MAX_CONVERTED = 65536 };

// State shared by the program's threads and the mixer's thread, so changes to what generate reads
// are made under `lock`. SDL_OpenAudio fills it, refill turns one callback buffer into `output`,
// and generate hands that out piece by piece. `converted == taken` means nothing is left and the
// callback is due again.
static struct {
  int open;
  int paused;
  int channel;
  SDL_AudioSpec spec;      // what the callback is given
  int convert;             // 1: the callback's format is not the mixer's
  int outputFrequency;
  Uint32 position;         // 16.16 position in the callback's frames, when converting
  int converted, taken;    // samples in `output` and how many are used
  volatile int lock;
  Uint8 buffer[MAX_CALLBACK_BYTES];
  Sint16 output[MAX_CONVERTED];
} audio;

// One silent sample for ruqSoundChannelPlay to start the channel with. Being static, it outlives
// the SDL_OpenAudio call that passes it.
static const Sint16 quiet[1] = {0};

// The exchange returns the old value, so the loop ends only for the caller that turned 0 into 1.
// Acquire here pairs with the release in unlockAudio, which makes the last holder's writes to
// `audio` visible.
static void lockAudio(void) {
  while (__atomic_exchange_n(&audio.lock, 1, __ATOMIC_ACQUIRE)) {
  }
}

static void unlockAudio(void) { __atomic_store_n(&audio.lock, 0, __ATOMIC_RELEASE); }

// generate holds this lock while the callback runs, so a program holding it keeps the callback
// out. The lock does not count its holder's calls: taking it again on the same thread, as from
// inside the callback, would spin forever.
void SDL_LockAudio(void) { lockAudio(); }
void SDL_UnlockAudio(void) { unlockAudio(); }

// The low byte of an SDL format is its sample size in bits: 0x8010 (signed 16-bit) gives 16 / 8 =
// 2.
static int sampleBytes(Uint16 format) { return (format & 0xFF) / 8; }

// One frame of the callback's data as a signed 16-bit mono value.
static int frameValue(const Uint8* data, int frame) {
  // Each sample is brought to the signed 16-bit range first and the channels are averaged after,
  // so a stereo frame of 1000 and 3000 gives 2000. The default case is AUDIO_S16LSB, as
  // SDL_OpenAudio lets in only the six formats handled here.
  int channels = audio.spec.channels, bytes = sampleBytes(audio.spec.format), sum = 0;
  const Uint8* p = data + frame * channels * bytes;
  for (int c = 0; c < channels; c++, p += bytes) {
    int v;
    switch (audio.spec.format) {
      case AUDIO_U8: v = (p[0] - 128) << 8; break;
      case AUDIO_S8: v = (Sint8)p[0] << 8; break;
      case AUDIO_U16LSB: v = (p[0] | p[1] << 8) - 32768; break;
      case AUDIO_U16MSB: v = (p[1] | p[0] << 8) - 32768; break;
      case AUDIO_S16MSB: v = (Sint16)(p[1] | p[0] << 8); break;
      default: v = (Sint16)(p[0] | p[1] << 8); break;
    }
    sum += v;
  }
  return sum / channels;
}

// Asks the callback for one buffer and makes mixer samples of it.
static void refill(void) {
  // Whatever the callback leaves unwritten then holds the silence value and not the sound of the
  // buffer before.
  memset(audio.buffer, audio.spec.silence, audio.spec.size);
  audio.spec.callback(audio.spec.userdata, audio.buffer, (int)audio.spec.size);
  audio.taken = 0;
  if (!audio.convert) {
    // The callback already wrote mixer samples, two bytes each, so `converted` is half the byte
    // count.
    memcpy(audio.output, audio.buffer, audio.spec.size);
    audio.converted = (int)audio.spec.size / 2;
    return;
  }
  // Linear steps between the callback's frames at the mixer's rate.
  int frames = (int)audio.spec.size / (audio.spec.channels * sampleBytes(audio.spec.format));
  // Callback frames per mixer sample in 16.16: 22050 Hz into 44100 Hz gives 32768, half a frame,
  // so each frame yields two samples. The shift is done in 64 bits because a rate of 65536 Hz or
  // more would not fit in 32.
  Uint32 step = (Uint32)(((uint64_t)audio.spec.freq << 16) / (Uint32)audio.outputFrequency);
  int n = 0;
  while (n < MAX_CONVERTED && (int)(audio.position >> 16) < frames) {
    int i = (int)(audio.position >> 16);
    int a = frameValue(audio.buffer, i);
    // The last frame has no successor in this buffer, so it is held level instead of reading past
    // the end.
    int b = i + 1 < frames ? frameValue(audio.buffer, i + 1) : a;
    int fraction = (int)(audio.position & 0xFFFF);
    audio.output[n++] = (Sint16)(a + (((b - a) * fraction) >> 16));
    audio.position += step;
  }
  // Keeps what the position ran over the end, so the next buffer starts at the right place. With a
  // step of 2.0 and 5 frames, frames 0, 2 and 4 are read, the position stops at 6, and the next
  // buffer starts at frame 1.
  audio.position -= (Uint32)frames << 16;
  audio.converted = n;
}

// Called by the mixer for `wanted` samples, a count that need not match the callback's buffer:
// leftovers stay in `output` for the next call, and one call may refill several times. With `mix`
// set the samples are added to what `out` holds, otherwise they replace it.
static int32_t generate(void* data, void* user) {
  (void)user;
  ruqSoundGenAudioInfo* info = data;
  Sint16* out = info->output;
  int wanted = info->wanted;
  lockAudio();
  for (int done = 0; done < wanted;) {
    if (!audio.open || audio.paused) {
      for (; done < wanted; done++) out[done] = info->mix ? out[done] : 0;
      break;
    }
    // Both counts are 0 after opening, so the first unpaused call gets here and asks the callback
    // at once.
    if (audio.taken == audio.converted) refill();
    int n = audio.converted - audio.taken;
    if (n > wanted - done) n = wanted - done;
    if (n <= 0) {
      // A callback that gives nothing: silence rather than a stalled mixer.
      for (; done < wanted; done++) out[done] = info->mix ? out[done] : 0;
      break;
    }
    for (int i = 0; i < n; i++) {
      // The sum is made in int and clamped, since two loud samples would wrap round in 16 bits:
      // 30000 + 10000 becomes 32767.
      int v = audio.output[audio.taken + i] + (info->mix ? out[done + i] : 0);
      out[done + i] = (Sint16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    audio.taken += n;
    done += n;
  }
  unlockAudio();
  return wanted;
}

int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
  if (audio.open) {
    SDL_SetError("SDL_OpenAudio: audio is already open; call SDL_CloseAudio first");
    return -1;
  }
  if (sdlMixerOpen()) {
    SDL_SetError("SDL_OpenAudio: SDL_mixer has the audio (Mix_OpenAudio); call Mix_CloseAudio first");
    return -1;
  }
  if (!desired || !desired->callback) {
    SDL_SetError("SDL_OpenAudio: the spec has no callback (this library has no queued audio)");
    return -1;
  }
  // Must be positive: refill divides by it later.
  int frequency = ruqSoundGetInt(RUQ_SOUND_PROP_OUTPUT_FREQUENCY);
  if (frequency <= 0) {
    SDL_SetError("SDL_OpenAudio: the host's sound output is off (is [RUQ] DisableSound set?)");
    return -1;
  }
  SDL_AudioSpec spec = *desired;
  if (obtained) {
    // The mixer's own format: the callback writes what the mixer plays.
    spec.freq = frequency;
    spec.format = AUDIO_S16SYS;
    spec.channels = 1;
  } else {
    // With no `obtained` the program keeps its own format, so it must be one that frameValue can
    // read. The rate and channel count are also divisors further on.
    if (spec.freq <= 0 || spec.freq > RUQ_SOUND_MAX_FREQUENCY || spec.channels < 1 || spec.channels > 2 ||
        (spec.format != AUDIO_U8 && spec.format != AUDIO_S8 && spec.format != AUDIO_S16LSB &&
         spec.format != AUDIO_U16LSB && spec.format != AUDIO_S16MSB && spec.format != AUDIO_U16MSB)) {
      SDL_SetError("SDL_OpenAudio: %d Hz, format 0x%x, %d channels is not a format this library converts", spec.freq,
                   spec.format, spec.channels);
      return -1;
    }
  }
  if (!spec.samples) spec.samples = 4096;
  // 0x80 is the midpoint of unsigned 8-bit samples, which frameValue turns into 0.
  spec.silence = (Uint8)(spec.format == AUDIO_U8 ? 0x80 : 0);
  spec.size = (Uint32)spec.samples * spec.channels * (Uint32)sampleBytes(spec.format);
  // The largest buffer whose conversion still fits.
  int outPerFrame = spec.freq < frequency ? (frequency + spec.freq - 1) / spec.freq : 1;
  if (spec.size > MAX_CALLBACK_BYTES || (Uint32)spec.samples * (Uint32)outPerFrame > MAX_CONVERTED) {
    SDL_SetError("SDL_OpenAudio: a buffer of %u samples is larger than this library takes; ask for 4096 or fewer",
                 (unsigned)spec.samples);
    return -1;
  }
  int channel = ruqSoundGetFreeChannel();
  if (channel < 0) {
    SDL_SetError("SDL_OpenAudio: every sound channel is busy");
    return -1;
  }
  // All state is set before the channel is registered and played, because generate may run from
  // then on and reads it.
  lockAudio();
  audio.spec = spec;
  audio.convert = !obtained && !(spec.freq == frequency && spec.format == AUDIO_S16SYS && spec.channels == 1);
  audio.outputFrequency = frequency;
  audio.position = 0;
  audio.converted = audio.taken = 0;
  audio.paused = 1;  // SDL opens paused
  audio.open = 1;
  audio.channel = channel;
  unlockAudio();
  if (ruqSoundChannelRegister(channel, RUQ_SOUND_CB_MONO_GENERATOR, generate, NULL) != 0 ||
      ruqSoundChannelPlay(channel, quiet, 1, 0, 0) != 0) {
    ruqSoundChannelUnregister(channel, RUQ_SOUND_CB_MONO_GENERATOR);
    audio.open = 0;
    SDL_SetError("SDL_OpenAudio: the host's sound channel %d refused the generator", channel);
    return -1;
  }
  if (obtained) *obtained = spec;
  // Without `obtained`, the caller finds the filled-in samples, silence and size in its own spec.
  if (!obtained) *desired = spec;
  return 0;
}

SDL_audiostatus SDL_GetAudioStatus(void) {
  return !audio.open ? SDL_AUDIO_STOPPED : audio.paused ? SDL_AUDIO_PAUSED : SDL_AUDIO_PLAYING;
}

// Waits for a running generate to finish. Samples not yet taken are kept, so playing resumes where
// it stopped. Calling this before SDL_OpenAudio has no lasting effect, as opening sets `paused`
// again.
void SDL_PauseAudio(int pause_on) {
  lockAudio();
  audio.paused = pause_on != 0;
  unlockAudio();
}

void SDL_CloseAudio(void) {
  if (!audio.open) return;
  // Taking the lock waits out a callback in progress. If the mixer calls generate again before the
  // channel stops, it finds `open` at 0 and no longer calls the program.
  lockAudio();
  audio.open = 0;
  unlockAudio();
  ruqSoundChannelStop(audio.channel);
  ruqSoundChannelUnregister(audio.channel, RUQ_SOUND_CB_MONO_GENERATOR);
}

void sdlAudioStop(void) { SDL_CloseAudio(); }

char* SDL_AudioDriverName(char* buffer, int size) {
  if (!buffer || size <= 0 || !audio.open) return NULL;
  // Cuts the name to fit, and the next line ends it: a size of 4 gives "zol".
  strncpy(buffer, "zolvane", (size_t)size - 1);
  buffer[size - 1] = 0;
  return buffer;
}

void SDL_MixAudio(Uint8* dst, const Uint8* src, Uint32 len, int volume) {
  if (volume <= 0) return;
  if (volume > SDL_MIX_MAXVOLUME) volume = SDL_MIX_MAXVOLUME;
  Uint16 format = audio.open ? audio.spec.format : AUDIO_S16SYS;
  if (format == AUDIO_U8) {
    for (Uint32 i = 0; i < len; i++) {
      // Unsigned samples are centred on 128, so both are taken relative to it and only the source
      // is scaled. With 200 in each and a volume of 64 out of 128, 72 + 36 = 108 is stored as 236.
      int v = dst[i] - 128 + ((src[i] - 128) * volume / SDL_MIX_MAXVOLUME);
      dst[i] = (Uint8)((v > 127 ? 127 : v < -128 ? -128 : v) + 128);
    }
    return;
  }
  if (format == AUDIO_S8) {
    for (Uint32 i = 0; i < len; i++) {
      int v = (Sint8)dst[i] + (Sint8)src[i] * volume / SDL_MIX_MAXVOLUME;
      dst[i] = (Uint8)(Sint8)(v > 127 ? 127 : v < -128 ? -128 : v);
    }
    return;
  }
  // 16-bit signed little-endian, the host's and the commonest.
  Sint16* d = (Sint16*)dst;
  const Sint16* s = (const Sint16*)src;
  // `len` counts bytes, so an odd last byte is left alone.
  for (Uint32 i = 0; i < len / 2; i++) {
    int v = d[i] + s[i] * volume / SDL_MIX_MAXVOLUME;
    d[i] = (Sint16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
}

// RIFF WAVE files of uncompressed PCM, 8 or 16 bits.
SDL_AudioSpec* SDL_LoadWAV_RW(SDL_RWops* src, int freesrc, SDL_AudioSpec* spec, Uint8** buffer, Uint32* length) {
  if (!src) return NULL;
  SDL_AudioSpec* result = NULL;
  Uint8 header[12];
  int haveFormat = 0;
  Uint16 bits = 0, channels = 0;
  Uint32 frequency = 0;
  if (!spec || !buffer || !length) {
    SDL_SetError("SDL_LoadWAV: no spec, buffer or length to fill");
    goto done;
  }
  if (SDL_RWread(src, header, 12, 1) != 1 || memcmp(header, "RIFF", 4) || memcmp(header + 8, "WAVE", 4)) {
    SDL_SetError("SDL_LoadWAV: not a WAVE file (no RIFF ... WAVE header)");
    goto done;
  }
  for (;;) {
    Uint8 chunk[8];
    if (SDL_RWread(src, chunk, 8, 1) != 1) {
      SDL_SetError("SDL_LoadWAV: the file ends before its data chunk");
      goto done;
    }
    Uint32 size = (Uint32)chunk[4] | (Uint32)chunk[5] << 8 | (Uint32)chunk[6] << 16 | (Uint32)chunk[7] << 24;
    int at = SDL_RWtell(src);
    if (!memcmp(chunk, "fmt ", 4)) {
      Uint16 encoding = SDL_ReadLE16(src);
      channels = SDL_ReadLE16(src);
      frequency = SDL_ReadLE32(src);
      // Byte rate and block alignment are read only to reach the bits per sample.
      SDL_ReadLE32(src);
      SDL_ReadLE16(src);
      bits = SDL_ReadLE16(src);
      if (encoding != 1 || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || !frequency) {
        SDL_SetError("SDL_LoadWAV: only uncompressed PCM of 8 or 16 bits, mono or stereo, is read (format %u, "
                     "%u bits, %u channels)", encoding, bits, channels);
        goto done;
      }
      haveFormat = 1;
    } else if (!memcmp(chunk, "data", 4)) {
      if (!haveFormat) {
        SDL_SetError("SDL_LoadWAV: the data chunk comes before the fmt chunk");
        goto done;
      }
      // malloc(0) may return NULL, which would pass for running out of memory.
      Uint8* data = malloc(size ? size : 1);
      if (!data) {
        SDL_OutOfMemory();
        goto done;
      }
      // Read as items of one byte, so a file cut short gives the count it had and still loads.
      Uint32 got = (Uint32)SDL_RWread(src, data, 1, (int)size);
      // Whole sample frames only, as SDL gives them.
      Uint32 frame = (Uint32)(bits / 8) * channels;
      *buffer = data;
      *length = got - got % frame;
      // The callback stays NULL for the program to set; SDL_OpenAudio works out silence and size
      // itself.
      memset(spec, 0, sizeof *spec);
      spec->freq = (int)frequency;
      spec->format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
      spec->channels = (Uint8)channels;
      spec->samples = 4096;
      result = spec;
      goto done;
    }
    // Measured from the chunk's start, whatever was read of it. RIFF pads chunks to even length:
    // one of 5 bytes is followed by 1 more.
    SDL_RWseek(src, at + (int)size + (int)(size & 1), RW_SEEK_SET);
  }
// Every path after the NULL check leaves here, so `freesrc` is honoured on failure too.
done:
  if (freesrc) SDL_RWclose(src);
  return result;
}

void SDL_FreeWAV(Uint8* buffer) { free(buffer); }

int sdlAudioCallbackOpen(void) { return audio.open; }
