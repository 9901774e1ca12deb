// The sound mixer's state and its audio-thread side: the command ring, the
// 24 channels and the mixing of one pass. The application-thread side (the
// slots, queueing) lives in sound.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include <ruq/callback.h>

constexpr int32_t SOUND_CHANNEL_SLOTS = 32;
constexpr int32_t SOUND_CHANNELS = 24;
constexpr int32_t SOUND_MAX_FREQUENCY = 0x40000;
constexpr int32_t SOUND_DEFAULT_FREQUENCY = 11000;
constexpr uint32_t SOUND_STEP_UNITY = 4096;  // one source sample per output sample

// Commands of the ring: a header (number << 16 | channel), the arguments,
// the terminator.
enum SoundCommand : uint32_t {
  CMD_PLAY = 0,
  CMD_STOP = 1,
  CMD_STOP_ALL = 2,
  CMD_VOLUME = 3,
  CMD_REFRESH_VOLUMES = 4,
  CMD_PAUSE = 6,
  CMD_RESUME = 7,
  CMD_PAUSE_ALL = 8,
  CMD_RESUME_ALL = 9,
  CMD_FREQUENCY = 10,
  CMD_END_SAMPLE_CALLBACK = 11,
  CMD_MONO_GENERATOR = 12,
  CMD_STEREO_GENERATOR = 13,
  CMD_STOP_CALLBACK = 14,
  CMD_CLEAR_CALLBACKS = 18,
};
// How many arguments command `number` takes; -1 for a number it does not know.
inline int32_t soundCommandArguments(uint32_t number) {
  switch (number) {
    case CMD_PLAY: return 4;
    case CMD_VOLUME: case CMD_FREQUENCY: return 1;
    case CMD_END_SAMPLE_CALLBACK: case CMD_MONO_GENERATOR: case CMD_STEREO_GENERATOR:
    case CMD_STOP_CALLBACK: return 2;
    case CMD_STOP: case CMD_STOP_ALL: case CMD_REFRESH_VOLUMES: case CMD_PAUSE: case CMD_RESUME:
    case CMD_PAUSE_ALL: case CMD_RESUME_ALL: case CMD_CLEAR_CALLBACKS: return 0;
    default: return -1;
  }
}
constexpr uint32_t SOUND_RING_TERMINATOR = 0x12345678;
constexpr uint32_t SOUND_RING_SIZE = 256;

// Single producer (the application thread), single consumer (the audio
// thread), no lock. Entries are pointer-sized so that a function or sample
// pointer fits one entry; on the 32-bit target they are 32-bit words. The
// producer writes its entries before it publishes the write index (release);
// the consumer reads no further than the write index it saw (acquire).
struct SoundRing {
  uintptr_t entries[SOUND_RING_SIZE];
  std::atomic<uint32_t> read;   // advanced only by the consumer
  std::atomic<uint32_t> write;  // advanced only by the producer

  // Every command published so far has been drained (producer's view).
  bool empty() const {
    return write.load(std::memory_order_relaxed) == read.load(std::memory_order_acquire);
  }
  // Entries a command of `count` entries can take now: the ring keeps one
  // entry free so that a full ring never looks empty.
  bool fits(uint32_t count) const {
    uint32_t used = (write.load(std::memory_order_relaxed) -
                     read.load(std::memory_order_acquire)) % SOUND_RING_SIZE;
    return count + used < SOUND_RING_SIZE;
  }
  // Writes one command (header, arguments, terminator) and publishes it. The
  // caller has checked `fits(argumentCount + 2)`.
  void push(uint32_t header, const uintptr_t* arguments, uint32_t argumentCount) {
    uint32_t at = write.load(std::memory_order_relaxed);
    entries[at % SOUND_RING_SIZE] = header;
    for (uint32_t i = 0; i < argumentCount; ++i) entries[(at + 1 + i) % SOUND_RING_SIZE] = arguments[i];
    entries[(at + 1 + argumentCount) % SOUND_RING_SIZE] = SOUND_RING_TERMINATOR;
    write.store((at + argumentCount + 2) % SOUND_RING_SIZE, std::memory_order_release);
  }
  // Hands every command published before the call to `apply(header, args,
  // count)`, in order. A known command's arguments are the `count` entries
  // after its header (an argument may hold any value, the terminator's
  // included); then everything up to just past the next terminator is
  // skipped, which skips an unknown command whole.
  template <typename Apply>
  void drain(Apply&& apply) {
    uint32_t end = write.load(std::memory_order_acquire);
    uint32_t at = read.load(std::memory_order_relaxed);
    uintptr_t arguments[4];
    while (at != end) {
      uint32_t header = uint32_t(entries[at]);
      at = (at + 1) % SOUND_RING_SIZE;
      int32_t known = soundCommandArguments(header >> 16);
      uint32_t count = 0;
      for (; int32_t(count) < known && at != end; ++count) {
        arguments[count] = entries[at];
        at = (at + 1) % SOUND_RING_SIZE;
      }
      while (at != end && entries[at] != SOUND_RING_TERMINATOR) at = (at + 1) % SOUND_RING_SIZE;
      if (at != end) at = (at + 1) % SOUND_RING_SIZE;
      if (known >= 0 && int32_t(count) == known) apply(header, arguments, count);
    }
    read.store(at, std::memory_order_release);
  }
};

struct SoundChannel {
  ruqCallback endSample;
  void* endSampleUser;
  ruqCallback monoGenerator;
  void* monoGeneratorUser;
  ruqCallback stereoGenerator;
  void* stereoGeneratorUser;
  ruqCallback stop;
  void* stopUser;

  std::atomic<int32_t> volume;  // the application's copy, 0 .. 256
  int32_t mixVolume;
  int32_t number;

  // Idle while position is null; end is one past the last sample.
  const int16_t* position;
  const int16_t* loopStart;
  const int16_t* end;
  int32_t repeatsLeft;  // 0: first pass of an endless loop; -1 after it
  uint8_t loopForever;

  uint32_t fraction;  // 12 bits
  uint32_t step;      // SOUND_STEP_UNITY = one source sample per output sample
  int16_t carried;    // the last sample of the pass before, for interpolation
  uint8_t carriedValid;

  std::atomic<uint8_t> paused;  // read back by the application
  std::atomic<int32_t> user;
  std::atomic<int32_t> frequency;
};

struct SoundState {
  SoundChannel* channels[SOUND_CHANNEL_SLOTS];
  int32_t channelCount;
  std::atomic<uint32_t> busyMask;
  std::atomic<uint32_t> pendingMask;
  std::atomic<int32_t> masterVolume;
  int32_t outputFrequency;
  uint8_t stereo;
  int32_t defaultFrequency;
  uint32_t stepFactor;  // 0x100000 / output frequency

  // What the generator registrations last stored (see ruqSoundChannelRegister).
  ruqCallback monoGeneratorFlag;
  ruqCallback stereoGeneratorFlag;

  // The mono buffer of a stereo pass and the buffer a pass is mixed into
  // before it goes onto SDL_mixer's stream; both sized at start.
  int16_t* monoBuffer;
  uint32_t monoCapacity;
  int16_t* hostBuffer;
  uint32_t hostCapacity;  // 16-bit values

  SoundRing ring;       // from the application's thread
  SoundRing mixerRing;  // from callbacks on the audio thread, to the next pass
  uint8_t stalled;  // a queueing wait ran out: commands are dropped until the ring drains
  std::atomic<bool> halted;  // an application callback faulted: nothing is mixed any more
};

// Sample data of `count` values from `start` holds at least one value and
// ends inside the address space, so that the mixer can read all of it.
inline bool soundDataFits(const int16_t* start, int32_t count) {
  return count > 0 && uintptr_t(count) <= (UINTPTR_MAX - uintptr_t(start)) / sizeof *start;
}

// The state of the running sound device, null while it is stopped.
extern SoundState* sound;

// Creates a state with `channels` channels (zeroed, volume 256, frequency
// 11000 Hz) for an output of this frequency and form; null when out of memory.
SoundState* soundStateCreate(int32_t channels, int32_t outputFrequency, int stereo);
void soundStateDelete(SoundState* state);
// Sizes the buffers for passes of up to `frames` frames. False when out of memory.
bool soundStateReserve(SoundState* state, uint32_t frames);
// Moves a state made before its output opened onto the output as obtained
// (frequency, form) and resizes its buffers; only while no pass can run on
// it. False when out of memory.
bool soundStateSetOutput(SoundState* state, int32_t outputFrequency, int stereo, uint32_t frames);

// The step of a channel at `frequency` on this state's output.
uint32_t soundStep(const SoundState* state, int32_t frequency);

// Drains the ring and mixes one pass of `frames` frames into `output`
// (frames values in mono, 2 × frames interleaved in stereo), which it
// overwrites. Audio thread (or a test standing in for it). 0 when a stereo
// pass is longer than the buffers were sized for (the output is then silent).
int soundMixPass(SoundState* state, int16_t* output, uint32_t frames);

// SDL_mixer's post-mix hook: mixes a pass and adds it onto the stream with
// saturation. `userData` is the SoundState.
void soundMixHook(void* userData, uint8_t* stream, int length);
