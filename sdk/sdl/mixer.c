// SDL_mixer on the host's devices. A chunk is converted at load time to what
// a host sound channel plays (signed 16-bit mono at the mixer's output rate),
// and mixing channel n is host sound channel n, so the host mixes the chunks.
// Loops and time limits are kept by an end-of-sample callback on the audio
// thread, which hands the channel the chunk again or lets it stop. Music is
// the host's music player, which plays a file by name.
#include <stdlib.h>
#include <string.h>

#include <ruq/audio.h>
#include <ruq/sound.h>

#include "SDL_mixer.h"
#include "sdl_internal.h"

// The state of one mixing channel, kept at the same index as its host sound channel. The main side
// fills it before a play, and endOfChunk then uses up loopsLeft and budget as the sound repeats.
typedef struct Channel {
  Mix_Chunk* chunk;    // what was last played, for Mix_FreeChunk
  int volume;          // 0 .. MIX_MAX_VOLUME
  int playing;         // cleared at once by a halt, which the host applies later
  int paused;          // as asked: the host's own flag follows on the audio thread
  // Read and written by the callback while the channel plays.
  const Sint16* data;
  int count;           // samples of the chunk
  volatile int loopsLeft;  // -1: for ever
  volatile int budget;     // samples still allowed by a time limit; -1: none
} Channel;

// Chunks freed while a channel that played them may still be reading them.
typedef struct Retired {
  struct Retired* next;
  Mix_Chunk* chunk;
  // Bit c stands for host channel c, so the mask has room for channel numbers 0 to 31.
  Uint32 channels;  // the host channels that were stopped
} Retired;

struct _Mix_Music {
  // The music's own copy of the name, freed by Mix_FreeMusic. The name is kept rather than the
  // data because the host opens the file again at each play.
  char* file;
  Mix_MusicType type;
};

static struct {
  int opened;     // Mix_OpenAudio calls not yet closed
  int frequency;  // the host mixer's output rate
  int count;      // allocated channels
  Channel channels[RUQ_SOUND_CHANNELS];
  Retired* retired;
} mix;

int sdlMixerOpen(void) { return mix.opened > 0; }

static const SDL_version linkedVersion = {SDL_MIXER_MAJOR_VERSION, SDL_MIXER_MINOR_VERSION, SDL_MIXER_PATCHLEVEL};
const SDL_version* Mix_Linked_Version(void) { return &linkedVersion; }

// Returns the subset of flags that can be served, which may be less than asked. With FLAC and MP3
// requested (1 | 4 = 5) on a host that plays MP3, it sets an error and returns 4.
int Mix_Init(int flags) {
  int offered = 0;
  if ((flags & MIX_INIT_MP3) && ruqAudioIsCodecSupported(RUQ_AUDIO_CODEC_MP3)) offered |= MIX_INIT_MP3;
  if (flags & ~offered) {
    SDL_SetError("Mix_Init: of the decoders 0x%x only 0x%x are offered here (music plays WAV%s files)", flags,
                 offered, offered & MIX_INIT_MP3 ? " and MP3" : "");
  }
  return offered;
}
// Mix_Init only answers a question and acquires nothing, so there is nothing to release.
void Mix_Quit(void) {}

static int busy(int channel) { return ruqSoundChannelGetInt(channel, RUQ_SOUND_CHANNEL_PROP_BUSY) == 1; }

// Frees the retired chunks whose stopped channels have all gone idle. A channel that has since
// started another sound also counts as busy, so its old chunk just waits for a later call.
static void reapRetired(void) {
  // Walks by the address of the link rather than the node, so removing the head and removing a
  // later entry are the same assignment.
  for (Retired** at = &mix.retired; *at;) {
    Retired* r = *at;
    int stillRead = 0;
    for (int c = 0; c < RUQ_SOUND_CHANNELS; c++) {
      if ((r->channels >> c & 1) && busy(c)) stillRead = 1;
    }
    if (stillRead) {
      at = &r->next;
      continue;
    }
    *at = r->next;
    if (r->chunk->allocated) free(r->chunk->abuf);
    free(r->chunk);
    free(r);
  }
}

// On the audio thread: the chunk has played through once.
static int32_t endOfChunk(void* data, void* user) {
  // Returning 0 lets the channel stop; returning 1 makes the host go on with the samples put in
  // info.
  ruqSoundEndSampleInfo* info = data;
  Channel* c = &mix.channels[(intptr_t)user];
  // Either limit ends the sound. With loops at 2 the count goes 2, 1, 0 over the callbacks, so the
  // chunk is heard three times: the first play and two repeats.
  if (c->loopsLeft == 0 || c->budget == 0) return 0;
  if (c->loopsLeft > 0) c->loopsLeft--;
  int n = c->count;
  if (c->budget > 0) {
    // The last pass is cut to what the time limit leaves. A budget of 2410 with a chunk of 2000
    // samples gives passes of 2000 and 410, after which the budget is 0 and the next callback
    // stops.
    if (n > c->budget) n = c->budget;
    c->budget -= n;
  }
  info->newStart = c->data;
  info->newCount = n;
  return 1;
}

static int claimChannels(int from, int to) {
  for (int i = from; i < to; i++) {
    // Clears whatever an earlier use of the channel left, so this must run only on channels being
    // newly allocated, not on ones in use.
    memset(&mix.channels[i], 0, sizeof mix.channels[i]);
    mix.channels[i].volume = MIX_MAX_VOLUME;
    // The channel number itself travels in the user pointer; endOfChunk casts it back to find its
    // Channel.
    if (ruqSoundChannelRegister(i, RUQ_SOUND_CB_END_OF_SAMPLE, endOfChunk, (void*)(intptr_t)i) != 0) {
      SDL_SetError("Mix_AllocateChannels: the host's sound channel %d refused its callback", i);
      return -1;
    }
  }
  return 0;
}

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize) {
  (void)chunksize;
  // Opens nest: a second call only counts, its format arguments are ignored, and it needs a
  // Mix_CloseAudio of its own.
  if (mix.opened) {
    mix.opened++;
    return 0;
  }
  if (frequency <= 0 || channels < 1 || channels > 2 ||
      (format != AUDIO_U8 && format != AUDIO_S8 && format != AUDIO_U16LSB && format != AUDIO_S16LSB &&
       format != AUDIO_U16MSB && format != AUDIO_S16MSB)) {
    SDL_SetError("Mix_OpenAudio: %d Hz, format 0x%x, %d channels is not an audio format (use MIX_DEFAULT_FORMAT, "
                 "1 or 2 channels)", frequency, format, channels);
    return -1;
  }
  if (SDL_GetAudioStatus() != SDL_AUDIO_STOPPED) {
    SDL_SetError("Mix_OpenAudio: audio is already open with SDL_OpenAudio; call SDL_CloseAudio first");
    return -1;
  }
  // The host mixes at its own rate in signed 16-bit mono, whatever was asked.
  mix.frequency = ruqSoundGetInt(RUQ_SOUND_PROP_OUTPUT_FREQUENCY);
  if (mix.frequency <= 0) {
    SDL_SetError("Mix_OpenAudio: the host's sound output is off (is [RUQ] DisableSound set?)");
    return -1;
  }
  // Count and opened are raised only after the channels are claimed, so a failed open leaves the
  // mixer closed with no channels to use.
  mix.count = 0;
  if (claimChannels(0, MIX_CHANNELS) != 0) return -1;
  mix.count = MIX_CHANNELS;
  mix.opened = 1;
  return 0;
}

int Mix_QuerySpec(int* frequency, Uint16* format, int* channels) {
  if (!mix.opened) {
    SDL_SetError("Mix_QuerySpec: audio is not open (call Mix_OpenAudio first)");
    return 0;
  }
  // Reports what the mixer really plays, not what Mix_OpenAudio was asked for. A null pointer
  // skips that value, and the result is the number of opens.
  if (frequency) *frequency = mix.frequency;
  if (format) *format = AUDIO_S16SYS;
  if (channels) *channels = 1;
  return mix.opened;
}

int Mix_AllocateChannels(int numchans) {
  // A negative number is a query and changes nothing.
  if (numchans < 0 || !mix.opened) return mix.count;
  if (numchans > RUQ_SOUND_CHANNELS) {
    SDL_SetError("Mix_AllocateChannels: %d channels asked for; the host mixes %d, which are allocated", numchans,
                 RUQ_SOUND_CHANNELS);
    numchans = RUQ_SOUND_CHANNELS;
  }
  // When shrinking, stops and releases the channels above the new count; when growing, the loop
  // has nothing to do, and the channels already allocated keep their sounds and volumes.
  for (int i = numchans; i < mix.count; i++) {
    ruqSoundChannelStop(i);
    ruqSoundChannelUnregister(i, RUQ_SOUND_CB_END_OF_SAMPLE);
    mix.channels[i].playing = 0;
  }
  // If the host refuses a new channel, the count stays at its former value, so callers should use
  // the result rather than the number they asked for.
  if (numchans > mix.count && claimChannels(mix.count, numchans) != 0) numchans = mix.count;
  mix.count = numchans;
  return mix.count;
}

void Mix_CloseAudio(void) {
  // Only the close that matches the first open goes further; extra closes do nothing.
  if (!mix.opened || --mix.opened > 0) return;
  Mix_HaltMusic();
  for (int i = 0; i < mix.count; i++) {
    ruqSoundChannelStop(i);
    ruqSoundChannelUnregister(i, RUQ_SOUND_CB_END_OF_SAMPLE);
    mix.channels[i].playing = 0;
  }
  mix.count = 0;
  // Comes after the stops, so chunks whose channels are already idle are freed; the others stay
  // listed for a later call.
  reapRetired();
}

// Compares in steps of 100 Hz, so near rates count as equal: 22050 and 22099 both give 220, but
// 22050 and 22100 do not match.
static int rateStepsMatch(int from, int to) { return from / 100 == to / 100; }

// The chunk's samples at `from` Hz made `to` Hz by linear steps, for the
// rates SDL_ConvertAudio leaves apart (it only halves and doubles).
static Sint16* resample(const Sint16* in, int count, int from, int to, int* made) {
  // Widened before multiplying, as 60000 samples times 44100 is already too much for 32 bits.
  int out = (int)((Sint64)count * to / from);
  if (out < 1) out = 1;
  Sint16* result = malloc((size_t)out * sizeof *result);
  if (!result) return NULL;
  for (int i = 0; i < out; i++) {
    // The source position in 16.16 fixed point. Going from 8000 to 11025 Hz, output sample 1 lies
    // at 47554, which is k = 0 and about 0.73 of the way to input sample 1.
    Sint64 at = (Sint64)i * from * 65536 / to;
    int k = (int)(at >> 16), fraction = (int)(at & 0xFFFF);
    // Past the end the last sample is repeated, so neither index reads beyond the input.
    int a = in[k < count ? k : count - 1], b = in[k + 1 < count ? k + 1 : count - 1];
    result[i] = (Sint16)(a + (((b - a) * fraction) >> 16));
  }
  *made = out;
  return result;
}

Mix_Chunk* Mix_LoadWAV_RW(SDL_RWops* src, int freesrc) {
  if (!src) {
    SDL_SetError("Mix_LoadWAV_RW: no source (%s)", SDL_GetError());
    return NULL;
  }
  if (!mix.opened) {
    // SDL_LoadWAV_RW, which otherwise closes the source, is not reached here, so the promise of
    // freesrc is kept by hand.
    if (freesrc) SDL_RWclose(src);
    SDL_SetError("Mix_LoadWAV_RW: audio is not open; call Mix_OpenAudio before loading sounds");
    return NULL;
  }
  SDL_AudioSpec spec;
  Uint8* data;
  Uint32 length;
  if (!SDL_LoadWAV_RW(src, freesrc, &spec, &data, &length)) return NULL;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 1, mix.frequency) < 0) {
    SDL_FreeWAV(data);
    return NULL;
  }
  Mix_Chunk* chunk = calloc(1, sizeof *chunk);
  cvt.len = (int)length;
  // SDL_ConvertAudio works in place, so the buffer must hold the largest intermediate size,
  // len_mult times the input. The extra 2 bytes keep the request above zero for an empty sound, so
  // NULL means out of memory.
  cvt.buf = malloc((size_t)length * (size_t)cvt.len_mult + 2);
  if (!chunk || !cvt.buf) {
    free(chunk);
    free(cvt.buf);
    SDL_FreeWAV(data);
    SDL_OutOfMemory();
    return NULL;
  }
  memcpy(cvt.buf, data, length);
  SDL_FreeWAV(data);
  SDL_ConvertAudio(&cvt);
  // The rate the conversion made, with SDL_BuildAudioCVT's steps of two.
  int rate = spec.freq;
  // Retraces the doublings or halvings to learn the rate the samples now have. From 8000 to 44100
  // Hz, doubling gives 16000 and 32000 and stops, since 64000 is too high; resample then covers
  // 32000 to 44100.
  if (!rateStepsMatch(rate, mix.frequency)) {
    if (rate < mix.frequency) {
      while (rate * 2 / 100 <= mix.frequency / 100) rate *= 2;
    } else {
      // Counts how often the target can double without passing the source: from 48000 to 22050 Hz
      // that is once (44100), so the data is now at 24000 Hz.
      int lo = mix.frequency, halvings = 0;
      for (; lo * 2 / 100 <= rate / 100; lo *= 2) halvings++;
      rate >>= halvings;
    }
  }
  chunk->abuf = cvt.buf;
  // Rounds down to whole 16-bit samples, so 2001 bytes become 2000.
  chunk->alen = (Uint32)cvt.len_cvt & ~1u;
  if (!rateStepsMatch(rate, mix.frequency) && chunk->alen) {
    int made;
    Sint16* again = resample((const Sint16*)cvt.buf, (int)chunk->alen / 2, rate, mix.frequency, &made);
    if (!again) {
      free(cvt.buf);
      free(chunk);
      SDL_OutOfMemory();
      return NULL;
    }
    free(cvt.buf);
    chunk->abuf = (Uint8*)again;
    chunk->alen = (Uint32)made * 2;
  }
  chunk->allocated = 1;
  chunk->volume = MIX_MAX_VOLUME;
  return chunk;
}

// No conversion happens, so mem must already be signed 16-bit mono at the mixer's rate. The chunk
// borrows it: allocated stays 0, and the caller must keep the memory valid while the chunk plays
// and free it afterwards.
Mix_Chunk* Mix_QuickLoad_RAW(Uint8* mem, Uint32 len) {
  Mix_Chunk* chunk = calloc(1, sizeof *chunk);
  if (!chunk) {
    SDL_OutOfMemory();
    return NULL;
  }
  chunk->abuf = mem;
  chunk->alen = len;
  chunk->volume = MIX_MAX_VOLUME;
  return chunk;
}

void Mix_FreeChunk(Mix_Chunk* chunk) {
  if (!chunk) return;
  Uint32 stopped = 0;
  for (int i = 0; i < mix.count; i++) {
    if (mix.channels[i].chunk != chunk) continue;
    // Forgets the chunk on idle channels too, so applyVolume cannot later read a freed chunk
    // through this pointer.
    mix.channels[i].chunk = NULL;
    // A stop is applied later on the audio thread, so a busy channel may still be reading the
    // samples. Such a chunk is retired with the mask of those channels instead of being freed
    // here.
    if (busy(i)) {
      Mix_HaltChannel(i);
      stopped |= 1u << i;
    }
  }
  if (stopped) {
    Retired* r = malloc(sizeof *r);
    if (r) {
      *r = (Retired){mix.retired, chunk, stopped};
      mix.retired = r;
    }
    // Without memory to note it, the chunk is kept: freeing it could pull
    // samples from under the mixer.
  } else {
    if (chunk->allocated) free(chunk->abuf);
    free(chunk);
  }
  reapRetired();
}

static void applyVolume(int channel) {
  const Channel* c = &mix.channels[channel];
  // Channel and chunk volumes multiply: 64 and 64 give 64 * 64 / 128 = 32, a quarter of full
  // volume, which is then scaled to the host's unity.
  int volume = c->chunk ? c->volume * c->chunk->volume / MIX_MAX_VOLUME : c->volume;
  ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_VOLUME, volume * RUQ_SOUND_VOLUME_UNITY / MIX_MAX_VOLUME);
}

int Mix_Playing(int channel) {
  if (channel >= 0) {
    if (channel >= mix.count) return 0;
    // Both tests are needed: playing drops at once on a halt while the host is still busy, and
    // busy drops when a sound ends by itself, which does not clear playing.
    return mix.channels[channel].playing && busy(channel);
  }
  int playing = 0;
  for (int i = 0; i < mix.count; i++) playing += mix.channels[i].playing && busy(i);
  return playing;
}

int Mix_PlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks) {
  if (!chunk) {
    SDL_SetError("Tried to play a NULL chunk");
    return -1;
  }
  if (!mix.opened) {
    SDL_SetError("Mix_PlayChannel: audio is not open; call Mix_OpenAudio first");
    return -1;
  }
  // -1 takes the lowest channel that is not playing. A channel just halted qualifies even if the
  // host has not yet finished stopping it.
  if (channel == -1) {
    for (int i = 0; i < mix.count && channel < 0; i++) {
      if (!Mix_Playing(i)) channel = i;
    }
    if (channel < 0) {
      SDL_SetError("No free channels available");
      return -1;
    }
  } else if (channel < 0 || channel >= mix.count) {
    SDL_SetError("Mix_PlayChannel: channel %d is not one of the %d allocated (Mix_AllocateChannels)", channel,
                 mix.count);
    return -1;
  }
  int count = (int)(chunk->alen / 2);
  if (count <= 0) {
    SDL_SetError("Mix_PlayChannel: the chunk holds no samples");
    return -1;
  }
  // Turns milliseconds into samples: 100 ms at 22050 Hz is 2205. A limit too short for one sample
  // comes out as 0 and is refused below.
  int budget = ticks < 0 ? -1 : (int)((Sint64)ticks * mix.frequency / 1000);
  if (budget == 0) {
    SDL_SetError("Mix_PlayChannelTimed: a time limit of %d ms plays nothing", ticks);
    return -1;
  }
  // The host gets the first pass here, and endOfChunk the rest. With a limit of 4410 samples and a
  // chunk of 2000, first is 2000 and 2410 stay in the budget.
  int first = budget >= 0 && budget < count ? budget : count;
  Channel* c = &mix.channels[channel];
  // Done before the new sound starts, because a channel that is busy again would hold back the
  // chunks retired on it.
  reapRetired();
  // Stopped first, so that the callback of what played does not see the new state.
  if (busy(channel)) ruqSoundChannelStop(channel);
  c->chunk = chunk;
  c->data = (const Sint16*)chunk->abuf;
  c->count = count;
  c->loopsLeft = loops < 0 ? -1 : loops;
  c->budget = budget < 0 ? -1 : budget - first;
  ruqSoundChannelSetInt(channel, RUQ_SOUND_CHANNEL_PROP_FREQUENCY, mix.frequency);
  // Needs c->chunk already set, as the chunk's own volume is part of the product.
  applyVolume(channel);
  if (ruqSoundChannelPlay(channel, c->data, first, 1, 0) != 0) {
    SDL_SetError("Mix_PlayChannel: the host's sound channel %d refused to play", channel);
    return -1;
  }
  c->playing = 1;
  c->paused = 0;
  return channel;
}

int Mix_Volume(int channel, int volume) {
  if (channel < 0) {
    if (mix.count == 0) return 0;
    int sum = 0;
    // For all channels, sets each one and returns the average of the former volumes, rounded down.
    // A negative volume only reads.
    for (int i = 0; i < mix.count; i++) sum += Mix_Volume(i, volume);
    return sum / mix.count;
  }
  if (channel >= mix.count) return 0;
  int previous = mix.channels[channel].volume;
  if (volume >= 0) {
    mix.channels[channel].volume = volume > MIX_MAX_VOLUME ? MIX_MAX_VOLUME : volume;
    applyVolume(channel);
  }
  return previous;
}

int Mix_VolumeChunk(Mix_Chunk* chunk, int volume) {
  if (!chunk) return -1;
  int previous = chunk->volume;
  // Only stores the value: a sound already playing keeps its loudness until the next play or
  // Mix_Volume on its channel.
  if (volume >= 0) chunk->volume = (Uint8)(volume > MIX_MAX_VOLUME ? MIX_MAX_VOLUME : volume);
  return previous;
}

int Mix_HaltChannel(int channel) {
  for (int i = 0; i < mix.count; i++) {
    if (channel != -1 && i != channel) continue;
    mix.channels[i].playing = 0;
    mix.channels[i].paused = 0;
    // With both limits at zero, a callback that runs before the host applies the stop returns 0
    // instead of starting another pass.
    mix.channels[i].loopsLeft = 0;
    mix.channels[i].budget = 0;
    ruqSoundChannelStop(i);
  }
  return 0;
}

void Mix_Pause(int channel) {
  for (int i = 0; i < mix.count; i++) {
    // The flag check keeps a second pause from reaching the host; channels that are not playing
    // are skipped, so a pause does not carry over to a later sound.
    if ((channel == -1 || i == channel) && Mix_Playing(i) && !mix.channels[i].paused) {
      ruqSoundChannelPause(i);
      mix.channels[i].paused = 1;
    }
  }
}

void Mix_Resume(int channel) {
  for (int i = 0; i < mix.count; i++) {
    if ((channel == -1 || i == channel) && Mix_Paused(i)) {
      ruqSoundChannelResume(i);
      mix.channels[i].paused = 0;
    }
  }
}

int Mix_Paused(int channel) {
  if (channel >= 0) {
    return channel < mix.count && Mix_Playing(channel) && mix.channels[channel].paused;
  }
  int paused = 0;
  // Each i is zero or more, so the inner call takes the branch above and the recursion is one
  // level deep.
  for (int i = 0; i < mix.count; i++) paused += Mix_Paused(i);
  return paused;
}

// --- Music ------------------------------------------------------------------

static Mix_Music* current;

Mix_Music* Mix_LoadMUS(const char* file) {
  if (!mix.opened) {
    SDL_SetError("Mix_LoadMUS: audio is not open; call Mix_OpenAudio before loading music");
    return NULL;
  }
  // The host's player takes a file by name; whether it is there and what it
  // holds is known now rather than at the first play.
  SDL_RWops* rw = file ? SDL_RWFromFile(file, "rb") : NULL;
  if (!rw) {
    SDL_SetError("Mix_LoadMUS: cannot open %s: not found in the game's folders", file ? file : "(no name)");
    return NULL;
  }
  // Zeroed, and each test below also checks how many bytes were read, so a file shorter than 12
  // bytes is not misjudged.
  Uint8 head[12] = {0};
  int got = SDL_RWread(rw, head, 1, sizeof head);
  SDL_RWclose(rw);
  Mix_MusicType type = MUS_NONE;
  // Goes by content, not by the name's ending. An MP3 may start with an ID3 tag or directly with a
  // frame, whose first 11 bits are set: FF FB passes, as FB & E0 is E0.
  if (got == 12 && !memcmp(head, "RIFF", 4) && !memcmp(head + 8, "WAVE", 4)) type = MUS_WAV;
  else if (got >= 3 && (!memcmp(head, "ID3", 3) || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))) type = MUS_MP3;
  else if (got >= 4 && !memcmp(head, "MThd", 4)) type = MUS_MID;
  if (type == MUS_NONE) {
    SDL_SetError("Mix_LoadMUS: %s is not music this device plays (WAV, MP3 or MIDI)", file);
    return NULL;
  }
  Mix_Music* music = calloc(1, sizeof *music);
  char* name = malloc(strlen(file) + 1);
  // One check covers both allocations, since free accepts NULL for the one that failed.
  if (!music || !name) {
    free(music);
    free(name);
    SDL_OutOfMemory();
    return NULL;
  }
  strcpy(name, file);
  music->file = name;
  music->type = type;
  return music;
}

void Mix_FreeMusic(Mix_Music* music) {
  if (!music) return;
  // Halting first clears current, which Mix_GetMusicType would otherwise read after the music is
  // freed.
  if (music == current) Mix_HaltMusic();
  free(music->file);
  free(music);
}

Mix_MusicType Mix_GetMusicType(const Mix_Music* music) {
  if (!music) return current ? current->type : MUS_NONE;
  return music->type;
}

int Mix_PlayMusic(Mix_Music* music, int loops) {
  if (!music) {
    SDL_SetError("Mix_PlayMusic: no music given (did Mix_LoadMUS fail?)");
    return -1;
  }
  // The host plays n times or, at 0, for ever; 0 and 1 both play once.
  int repeat = loops < 0 ? 0 : loops == 0 ? 1 : loops;
  if (ruqAudioPlay(music->file, repeat) != 0) {
    SDL_SetError("Mix_PlayMusic: the host's music player refused %s (its format or rate is not one it plays, or "
                 "music is off)", music->file);
    return -1;
  }
  // Set only once the host has accepted the file, and cleared by Mix_HaltMusic; music that ends by
  // itself stays current, so Mix_GetMusicType(NULL) still gives its type.
  current = music;
  return 0;
}

int Mix_HaltMusic(void) {
  ruqAudioStop();
  current = NULL;
  return 0;
}

int Mix_VolumeMusic(int volume) {
  // The host's scale is taken as 0 to 256 against 128 here, so 100 is stored as 200 and reads back
  // as 100.
  int previous = ruqAudioGetInt(RUQ_AUDIO_PROP_VOLUME) * MIX_MAX_VOLUME / 256;
  if (volume >= 0) {
    if (volume > MIX_MAX_VOLUME) volume = MIX_MAX_VOLUME;
    ruqAudioSetInt(RUQ_AUDIO_PROP_VOLUME, volume * 256 / MIX_MAX_VOLUME);
  }
  return previous < 0 ? 0 : previous;
}

int Mix_PlayingMusic(void) { return ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS) > RUQ_AUDIO_STOPPED; }
void Mix_PauseMusic(void) {
  // Pauses only from the playing state, as Mix_ResumeMusic resumes only from the paused one, so
  // stray calls do not reach the host.
  if (ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS) == RUQ_AUDIO_PLAYING) ruqAudioPause();
}
void Mix_ResumeMusic(void) {
  if (ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS) == RUQ_AUDIO_PAUSED) ruqAudioResume();
}
int Mix_PausedMusic(void) { return ruqAudioGetInt(RUQ_AUDIO_PROP_STATUS) == RUQ_AUDIO_PAUSED; }
