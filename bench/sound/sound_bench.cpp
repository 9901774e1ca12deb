// The sound mixer beside SDL_mixer, in one run on the same output: 24
// looping channels resampled from 11025 to 44100 Hz by the host's mixer in
// SDL_mixer's post-mix hook, against SDL_mixer mixing 24 looping chunks
// already in the output format on its own. The figure is seconds of audio
// made per second of processor time of the whole process.
//
//   sound_bench [--seconds N] [--rounds N]
//
// SDL's disk audio driver writes into /dev/null without delay, so the audio
// thread mixes as fast as it can; the main thread only sleeps and looks at
// the count of frames made, which a post-mix hook keeps in both runs.
// The host's first second of output is kept and checked, sample for sample,
// against the mixing formula worked out here on its own; a wrong sample fails
// the run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <vector>

#include "media/mixer.h"

namespace {

constexpr int kFrequency = 44100;
constexpr int kChannels = 24;
constexpr int kSourceFrequency = 11025;
constexpr double kGoal = 1.5;

std::atomic<uint64_t> framesMade{0};

// The host's output from its first pass on: stereo frames, both sides.
constexpr size_t kCheckFrames = kFrequency;
std::vector<int16_t> heard;

double processSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void countFrames(void*, Uint8*, int length) { framesMade += uint64_t(length) / 4; }

void mixAndCount(void* state, Uint8* stream, int length) {
  soundMixHook(state, stream, length);
  const int16_t* values = reinterpret_cast<const int16_t*>(stream);
  for (size_t k = 0; k < size_t(length) / 2 && heard.size() < 2 * kCheckFrames; ++k) heard.push_back(values[k]);
  framesMade += uint64_t(length) / 4;
}

// What the mixer must make of these looping channels: channel c's output k
// reads its data, looping from the start, at position k × step (12-bit
// fractions; step = ((0x100000 / output rate) × source rate >> 8) & 0xFFFF),
// interpolates linearly to the next value, and scales by volume / 256; the
// channels add up (the tones are too quiet to saturate) onto SDL_mixer's
// silence, the same on both sides. Index of the first frame that differs,
// or -1.
long firstWrongFrame(const std::vector<std::vector<int16_t>>& data, int32_t volume) {
  const uint64_t step = ((0x100000u / kFrequency) * uint32_t(kSourceFrequency) >> 8) & 0xFFFF;
  for (size_t k = 0; k < heard.size() / 2; ++k) {
    int32_t sum = 0;
    for (const std::vector<int16_t>& samples : data) {
      const uint64_t position = uint64_t(k) * step;
      const size_t count = samples.size();
      const size_t index = size_t(position >> 12) % count;
      const int32_t fraction = int32_t(position & 0xFFF);
      const int32_t a = samples[index], b = samples[(index + 1) % count];
      const int32_t value = a + (((b - a) * fraction) >> 12);
      sum += (value * volume) >> 8;
    }
    if (heard[2 * k] != sum || heard[2 * k + 1] != sum) return long(k);
  }
  return -1;
}

// Audio-seconds per processor-second for `seconds` of audio.
double measure(double seconds) {
  uint64_t wanted = uint64_t(seconds * kFrequency);
  SDL_LockAudio();
  framesMade = 0;
  double start = processSeconds();
  SDL_UnlockAudio();
  while (framesMade.load() < wanted) SDL_Delay(5);
  double used = processSeconds() - start;
  return double(framesMade.load()) / kFrequency / used;
}

std::vector<int16_t> tone(size_t count, int channel, int width) {
  std::vector<int16_t> samples(count * size_t(width));
  for (size_t i = 0; i < count; ++i) {
    int16_t value = int16_t(((int(i) * (channel + 3) * 97) % 2000) - 1000);
    for (int side = 0; side < width; ++side) samples[i * size_t(width) + size_t(side)] = value;
  }
  return samples;
}

double sdlMixer(double seconds, std::vector<std::vector<int16_t>>& data) {
  std::vector<Mix_Chunk*> chunks;
  Mix_AllocateChannels(kChannels);
  SDL_LockAudio();
  for (int i = 0; i < kChannels; ++i) {
    Mix_Chunk* chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(data[size_t(i)].data()),
                                         Uint32(data[size_t(i)].size() * 2));
    chunks.push_back(chunk);
    Mix_Volume(i, MIX_MAX_VOLUME / 2);
    Mix_PlayChannel(i, chunk, -1);
  }
  Mix_SetPostMix(countFrames, nullptr);
  SDL_UnlockAudio();
  double figure = measure(seconds);
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HaltChannel(-1);
  for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
  return figure;
}

double hostMixer(double seconds, std::vector<std::vector<int16_t>>& data, bool* right) {
  heard.clear();
  heard.reserve(2 * kCheckFrames);
  SoundState* state = soundStateCreate(SOUND_CHANNELS, kFrequency, 1);
  soundStateReserve(state, kFrequency * 30 / 1000);
  for (int i = 0; i < kChannels; ++i) {
    const int16_t* samples = data[size_t(i)].data();
    // Set where the play command reads them: the ring holds only the plays.
    state->channels[i]->frequency.store(kSourceFrequency);
    state->channels[i]->volume.store(128);
    const uintptr_t play[4] = {uintptr_t(samples), uintptr_t(samples + data[size_t(i)].size()), 0,
                               uintptr_t(samples)};
    state->ring.push(CMD_PLAY << 16 | uint32_t(i), play, 4);
  }
  Mix_SetPostMix(mixAndCount, state);
  double figure = measure(seconds);
  Mix_SetPostMix(nullptr, nullptr);
  bool sounding = state->busyMask.load() == (1u << kChannels) - 1;
  soundStateDelete(state);
  long wrong = heard.size() == 2 * kCheckFrames ? firstWrongFrame(data, 128) : 0;
  *right = wrong < 0;
  if (wrong >= 0) {
    fprintf(stderr, "sound_bench: the host's frame %ld of %zu is not the mixing formula's\n", wrong,
            heard.size() / 2);
  }
  return sounding ? figure : 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  int rounds = 3;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = atof(argv[++i]);
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = atoi(argv[++i]);
  }
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0 ||
      Mix_OpenAudio(kFrequency, AUDIO_S16LSB, 2, kFrequency * 30 / 1000) != 0) {
    fprintf(stderr, "sound_bench: no audio output: %s\n", SDL_GetError());
    return 1;
  }
  // One second of sound per channel: SDL_mixer's chunks already in the
  // output form (stereo, 44100 Hz), the host's at the source rate in mono.
  std::vector<std::vector<int16_t>> converted, source;
  for (int i = 0; i < kChannels; ++i) {
    converted.push_back(tone(kFrequency, i, 2));
    source.push_back(tone(kSourceFrequency, i, 1));
  }
  double best[2] = {0, 0};
  for (int round = 0; round < rounds; ++round) {
    bool right = false;
    double peer = sdlMixer(seconds, converted), ours = hostMixer(seconds, source, &right);
    if (!right) return 1;
    if (ours == 0) {
      fprintf(stderr, "sound_bench: the host's channels stopped playing\n");
      return 1;
    }
    if (peer > best[0]) best[0] = peer;
    if (ours > best[1]) best[1] = ours;
  }
  printf("24 looping channels, stereo %d Hz, %.0f s of audio, best of %d rounds\n", kFrequency, seconds,
         rounds);
  printf("  SDL_mixer, chunks already converted: %7.1f s of audio per s of processor time\n", best[0]);
  printf("  host mixer, resampling from %d Hz: %7.1f s of audio per s of processor time\n",
         kSourceFrequency, best[1]);
  printf("  host output: the first %zu frames equal the mixing formula's\n", kCheckFrames);
  double ratio = best[1] / best[0];
  printf("  ratio %.2f (goal %.2f): %s\n", ratio, kGoal, ratio >= kGoal ? "goal met" : "goal missed");
  Mix_CloseAudio();
  SDL_Quit();
  // Timing goals are for a person to read; only a mixer that stopped or mixed wrong fails the run.
  return 0;
}
