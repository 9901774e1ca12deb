// The audio-thread side of the sound mixer: applying the ring's commands and
// mixing the channels, with copying at the output rate, linear resampling
// in 12-bit fixed point, and the application's generators.
#include "media/mixer.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include <ruq/sound.h>

#include "core/thread_fault.h"
#include "memory/internal.h"

SoundState* sound = nullptr;

namespace {

inline int16_t saturate(int32_t value) {
#if defined(__ARM_FEATURE_SAT)
  return int16_t(__builtin_arm_ssat(value, 16));
#else
  return int16_t(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
#endif
}

// One output value of a channel: scaled by its volume, then written or added.
inline void emit(int16_t* out, int32_t value, int32_t volume, bool mix) {
  int32_t scaled = (value * volume) >> 8;
  *out = saturate(mix ? scaled + *out : scaled);
}

int32_t callApplication(ruqCallback function, void* block, void* userData) {
  // The callbacks run directly on the thread that mixes: host calls they
  // make stay on its stack (the hook marks the pass, stackSwitchMixing). A
  // fault inside one is reported by the callback it ran.
  FaultRecovery* recovery = faultRecoveryCurrent();
  if (recovery) recovery->appFunction = reinterpret_cast<const void*>(function);
  int32_t result = function(block, userData);
  if (recovery) recovery->appFunction = nullptr;
  return result;
}

void callStop(SoundChannel& channel) {
  if (!channel.stop) return;
  ruqSoundStopInfo info = {channel.number, {0, 0, 0}};
  callApplication(channel.stop, &info, channel.stopUser);
}

void makeIdle(SoundChannel& channel) {
  channel.position = nullptr;
  channel.carriedValid = 0;
}

// What happens when the position reaches the end of the data. `overshoot` is
// how far it went past. True when the channel plays on (the position is
// then inside new data or the loop), false when it went idle.
bool endOfData(SoundChannel& channel, int32_t overshoot) {
  if (channel.repeatsLeft != 0) channel.repeatsLeft--;
  if (channel.loopForever) channel.repeatsLeft = -1;

  if (channel.endSample) {
    ruqSoundEndSampleInfo info = {channel.number, channel.repeatsLeft, nullptr, 0};
    int32_t result = callApplication(channel.endSample, &info, channel.endSampleUser);
    if (result != 0 && info.newStart && !soundDataFits(info.newStart, info.newCount)) {
      // No sample to go on with: its loop start would lie at or past its
      // end, and the next pass would read outside the data.
      callStop(channel);
      makeIdle(channel);
      return false;
    }
    if (result != 0 && info.newStart) {
      channel.loopStart = info.newStart;
      channel.end = info.newStart + info.newCount;
      channel.position = info.newStart + overshoot;
      return true;
    }
    if (result != 0) {
      channel.position = channel.loopStart;
      return true;
    }
    callStop(channel);
    makeIdle(channel);
    return false;
  }

  ptrdiff_t loopLength = channel.end - channel.loopStart;
  if (channel.repeatsLeft != 0 && loopLength > 0) {
    // A step of several samples can overshoot by more than the loop holds.
    channel.position = channel.loopStart + overshoot % loopLength;
    return true;
  }
  // An empty loop (a loop start at or past the end) ends the channel: it
  // would otherwise repeat forever without producing a sample.
  makeIdle(channel);
  callStop(channel);
  return false;
}

void clearRest(int16_t* out, uint32_t from, uint32_t to) {
  if (to > from) memset(out + from, 0, (to - from) * sizeof *out);
}

// The channel's samples at the output rate: one sample per output value.
void mixCopy(SoundChannel& channel, int16_t* out, uint32_t count, bool mix) {
  channel.carriedValid = 0;
  uint32_t done = 0;
  int endsInARow = 0;
  while (done < count) {
    const int16_t* source = channel.position;
    uint32_t available = uint32_t(channel.end > source ? channel.end - source : 0);
    uint32_t take = available < count - done ? available : count - done;
    int16_t* target = out + done;
    int32_t volume = channel.mixVolume;
    if (volume == 0) {
      if (!mix) clearRest(target, 0, take);
    } else if (mix) {
      uint32_t i = 0;
      for (; i + 4 <= take; i += 4) {
        target[i] = saturate(((source[i] * volume) >> 8) + target[i]);
        target[i + 1] = saturate(((source[i + 1] * volume) >> 8) + target[i + 1]);
        target[i + 2] = saturate(((source[i + 2] * volume) >> 8) + target[i + 2]);
        target[i + 3] = saturate(((source[i + 3] * volume) >> 8) + target[i + 3]);
      }
      for (; i < take; ++i) target[i] = saturate(((source[i] * volume) >> 8) + target[i]);
    } else {
      uint32_t i = 0;
      for (; i + 4 <= take; i += 4) {
        target[i] = int16_t((source[i] * volume) >> 8);
        target[i + 1] = int16_t((source[i + 1] * volume) >> 8);
        target[i + 2] = int16_t((source[i + 2] * volume) >> 8);
        target[i + 3] = int16_t((source[i + 3] * volume) >> 8);
      }
      for (; i < take; ++i) target[i] = int16_t((source[i] * volume) >> 8);
    }
    channel.position = source + take;
    done += take;
    endsInARow = take ? 0 : endsInARow + 1;
    if (channel.position < channel.end) break;
    // New data that is empty again and again would hold the audio thread.
    if (endsInARow > 1) {
      makeIdle(channel);
      callStop(channel);
    } else if (endOfData(channel, 0)) {
      continue;
    }
    if (!mix) clearRest(out, done, count);
    return;
  }
}

// One interpolated output value. Written values need no saturation: an
// interpolated value lies between two samples and the volume is at most 256.
template <bool kMix>
inline void resampleOne(const int16_t*& position, uint32_t& fraction, uint32_t step, int32_t volume,
                        int16_t* out) {
  int32_t a = position[0];
  int32_t scaled = ((a + (((position[1] - a) * int32_t(fraction)) >> 12)) * volume) >> 8;
  *out = kMix ? saturate(scaled + *out) : int16_t(scaled);
  fraction += step;
  position += fraction >> 12;
  fraction &= 0xFFF;
}

// `count` outputs that the caller knows stay before the last sample.
template <bool kMix>
const int16_t* resampleRun(const int16_t* position, uint32_t& fraction, uint32_t step, int32_t volume,
                           int16_t* out, uint32_t count) {
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    resampleOne<kMix>(position, fraction, step, volume, out + i);
    resampleOne<kMix>(position, fraction, step, volume, out + i + 1);
    resampleOne<kMix>(position, fraction, step, volume, out + i + 2);
    resampleOne<kMix>(position, fraction, step, volume, out + i + 3);
  }
  for (; i < count; ++i) resampleOne<kMix>(position, fraction, step, volume, out + i);
  return position;
}

// Linear interpolation between neighbouring samples, 12-bit fractions. At the
// last sample of a pass that loops, the sample is carried over the loop
// boundary so that the first output of the next pass interpolates from it.
void mixResampled(SoundChannel& channel, int16_t* out, uint32_t count, bool mix) {
  const uint32_t step = channel.step;
  const int32_t volume = channel.mixVolume;
  uint32_t done = 0;
  int endsInARow = 0;
  while (done < count) {
    if (channel.carriedValid) {
      int32_t from = channel.carried, to = channel.position[0];
      emit(out + done++, from + (((to - from) * int32_t(channel.fraction)) >> 12), volume, mix);
      channel.fraction += step;
      uint32_t advance = channel.fraction >> 12;
      channel.fraction &= 0xFFF;
      if (advance) {
        // From the carried sample (one before the data) onwards.
        channel.carriedValid = 0;
        channel.position += advance - 1;
      }
      endsInARow = 0;
      if (channel.position < channel.end) continue;
    } else {
      const int16_t* position = channel.position;
      const int16_t* last = channel.end - 1;
      uint32_t fraction = channel.fraction;
      uint32_t before = done;
      while (done < count && position < last) {
        // Output k starts at fraction + k × step: every k below this bound
        // starts before the last sample, so the run needs no checks.
        uint64_t room = uint64_t(last - position) * 4096 - fraction;
        uint64_t safe = step ? (room + step - 1) / step : count - done;
        uint32_t run = safe < count - done ? uint32_t(safe) : count - done;
        position = mix ? resampleRun<true>(position, fraction, step, volume, out + done, run)
                       : resampleRun<false>(position, fraction, step, volume, out + done, run);
        done += run;
      }
      if (position == last && done < count) {
        if (channel.repeatsLeft == 1) {
          // The final pass interpolates into silence.
          int32_t a = position[0];
          emit(out + done++, a + ((-a * int32_t(fraction)) >> 12), volume, mix);
          fraction += step;
          position += fraction >> 12;
          fraction &= 0xFFF;
        } else {
          channel.carried = *position;
          channel.carriedValid = 1;
          position = channel.end;
        }
      }
      channel.position = position;
      channel.fraction = fraction;
      if (done != before) endsInARow = 0;
      if (position < channel.end) {
        if (done == count) return;
        continue;  // a step of 0 stays on the last sample of a final pass
      }
    }
    int32_t overshoot = int32_t(channel.position - channel.end);
    if (++endsInARow > 2) {
      makeIdle(channel);
      callStop(channel);
    } else if (endOfData(channel, overshoot)) {
      continue;
    }
    if (!mix) clearRest(out, done, count);
    return;
  }
}

// Calls a generator until it has made `frames` frames, it has ended and the
// channel stops, or it makes nothing.
void mixGenerator(SoundChannel& channel, int16_t* out, uint32_t frames, bool mix, bool stereo) {
  ruqCallback generator = stereo ? channel.stereoGenerator : channel.monoGenerator;
  void* userData = stereo ? channel.stereoGeneratorUser : channel.monoGeneratorUser;
  const uint32_t width = stereo ? 2 : 1;
  uint32_t done = 0;
  while (done < frames) {
    ruqSoundGenAudioInfo info;
    memset(&info, 0, sizeof info);
    info.channel = channel.number;
    info.output = out + done * width;
    info.wanted = int32_t(frames - done);
    info.mix = mix;
    info.position = channel.position;
    info.samplesLeft = int32_t(channel.end - channel.position);
    info.stereo = stereo;
    int32_t made = callApplication(generator, &info, userData);
    // Counts are frames in both forms: a stereo generator's frame is a
    // left and a right value.
    if (made < 0) made = 0;
    if (uint32_t(made) > frames - done) made = int32_t(frames - done);
    done += uint32_t(made);
    if (info.ended && !endOfData(channel, 0)) break;
    // A generator that makes nothing would hold the audio thread forever.
    if (made == 0) break;
  }
  if (!mix) clearRest(out, done * width, frames * width);
}

// Mixes one channel into `out` (mono, or stereo for a stereo generator).
// True when it wrote (or, as the first writer, cleared) the output.
bool mixChannel(SoundChannel& channel, int16_t* out, uint32_t frames, bool mix, bool stereo) {
  if (channel.paused) return false;
  ruqCallback generator = stereo ? channel.stereoGenerator : channel.monoGenerator;
  if (generator) {
    mixGenerator(channel, out, frames, mix, stereo);
  } else if (channel.step == SOUND_STEP_UNITY) {
    mixCopy(channel, out, frames, mix);
  } else {
    mixResampled(channel, out, frames, mix);
  }
  return true;
}

void startChannel(SoundState& state, SoundChannel& channel, const uintptr_t* arguments) {
  channel.paused = 0;
  channel.step = soundStep(&state, channel.frequency.load(std::memory_order_relaxed));
  channel.mixVolume = channel.volume.load(std::memory_order_relaxed);
  channel.position = reinterpret_cast<const int16_t*>(arguments[0]);
  channel.end = reinterpret_cast<const int16_t*>(arguments[1]);
  channel.repeatsLeft = int32_t(arguments[2]);
  channel.loopStart = reinterpret_cast<const int16_t*>(arguments[3]);
  channel.loopForever = channel.repeatsLeft == 0;
  channel.fraction = 0;
  channel.carried = 0;
  channel.carriedValid = 0;
  state.pendingMask.fetch_and(~(1u << channel.number), std::memory_order_relaxed);
}

void stopChannel(SoundChannel& channel) {
  callStop(channel);
  makeIdle(channel);
}

void applyCommand(SoundState& state, uint32_t header, const uintptr_t* arguments) {
  uint32_t number = header >> 16;
  uint32_t channelNumber = header & 0xFFFF;
  if (number == CMD_STOP_ALL || number == CMD_REFRESH_VOLUMES || number == CMD_PAUSE_ALL ||
      number == CMD_RESUME_ALL || number == CMD_CLEAR_CALLBACKS) {
    for (int32_t i = 0; i < state.channelCount; ++i) {
      SoundChannel& channel = *state.channels[i];
      switch (number) {
        case CMD_STOP_ALL: stopChannel(channel); break;
        case CMD_REFRESH_VOLUMES: channel.mixVolume = channel.volume.load(std::memory_order_relaxed); break;
        case CMD_PAUSE_ALL: channel.paused = 1; break;
        case CMD_RESUME_ALL: channel.paused = 0; break;
        default:
          channel.endSample = nullptr;
          channel.endSampleUser = nullptr;
          channel.monoGenerator = nullptr;
          channel.monoGeneratorUser = nullptr;
          channel.stop = nullptr;
          channel.stopUser = nullptr;
      }
    }
    return;
  }
  if (channelNumber >= uint32_t(state.channelCount)) return;
  SoundChannel& channel = *state.channels[channelNumber];
  ruqCallback function = reinterpret_cast<ruqCallback>(arguments[0]);
  void* userData = reinterpret_cast<void*>(arguments[1]);
  switch (number) {
    case CMD_PLAY: startChannel(state, channel, arguments); break;
    case CMD_STOP: stopChannel(channel); break;
    // The reported volume and frequency are the application's thread's to
    // store, when it sets them: storing them here again would put back an
    // older value over a newer one while the ring is behind.
    case CMD_VOLUME:
      channel.mixVolume = int32_t(arguments[0]);
      break;
    case CMD_PAUSE: channel.paused = 1; break;
    case CMD_RESUME: channel.paused = 0; break;
    case CMD_FREQUENCY:
      channel.step = soundStep(&state, int32_t(arguments[0]));
      break;
    case CMD_END_SAMPLE_CALLBACK: channel.endSample = function; channel.endSampleUser = userData; break;
    case CMD_MONO_GENERATOR: channel.monoGenerator = function; channel.monoGeneratorUser = userData; break;
    case CMD_STEREO_GENERATOR: channel.stereoGenerator = function; channel.stereoGeneratorUser = userData; break;
    case CMD_STOP_CALLBACK: channel.stop = function; channel.stopUser = userData; break;
    default: break;
  }
}

// A buffer of `count` values from the internal heap in place of the one
// there (freed). False when out of memory.
bool replaceBuffer(int16_t** buffer, uint32_t* capacity, uint32_t count) {
  int16_t* fresh = static_cast<int16_t*>(internalMalloc(count * sizeof **buffer));
  if (!fresh) return false;
  if (*buffer) internalFree(*buffer);
  *buffer = fresh;
  *capacity = count;
  return true;
}

}  // namespace

uint32_t soundStep(const SoundState* state, int32_t frequency) {
  if (frequency == state->outputFrequency) return SOUND_STEP_UNITY;
  return ((state->stepFactor * uint32_t(frequency)) >> 8) & 0xFFFF;
}

SoundState* soundStateCreate(int32_t channels, int32_t outputFrequency, int stereo) {
  void* block = internalMalloc(sizeof(SoundState));
  if (!block) return nullptr;
  memset(block, 0, sizeof(SoundState));
  SoundState* state = new (block) SoundState;
  state->outputFrequency = outputFrequency;
  state->stereo = uint8_t(stereo != 0);
  state->defaultFrequency = SOUND_DEFAULT_FREQUENCY;
  state->stepFactor = outputFrequency > 0 ? 0x100000u / uint32_t(outputFrequency) : 0;
  state->masterVolume.store(RUQ_SOUND_VOLUME_UNITY);
  for (int32_t i = 0; i < channels && i < SOUND_CHANNEL_SLOTS; ++i) {
    void* channelBlock = internalMalloc(sizeof(SoundChannel));
    if (!channelBlock) {
      soundStateDelete(state);
      return nullptr;
    }
    memset(channelBlock, 0, sizeof(SoundChannel));
    SoundChannel* channel = new (channelBlock) SoundChannel;
    channel->number = i;
    channel->volume.store(RUQ_SOUND_VOLUME_UNITY);
    channel->frequency.store(SOUND_DEFAULT_FREQUENCY);
    channel->step = soundStep(state, SOUND_DEFAULT_FREQUENCY);
    state->channels[i] = channel;
    state->channelCount = i + 1;
  }
  return state;
}

void soundStateDelete(SoundState* state) {
  if (!state) return;
  for (int32_t i = 0; i < SOUND_CHANNEL_SLOTS; ++i) {
    if (!state->channels[i]) continue;
    state->channels[i]->~SoundChannel();
    internalFree(state->channels[i]);
  }
  if (state->monoBuffer) internalFree(state->monoBuffer);
  if (state->hostBuffer) internalFree(state->hostBuffer);
  state->~SoundState();
  internalFree(state);
}

bool soundStateReserve(SoundState* state, uint32_t frames) {
  uint32_t width = state->stereo ? 2 : 1;
  if (frames == 0) frames = 1;
  return replaceBuffer(&state->hostBuffer, &state->hostCapacity, frames * width) &&
         (!state->stereo || replaceBuffer(&state->monoBuffer, &state->monoCapacity, frames));
}

bool soundStateSetOutput(SoundState* state, int32_t outputFrequency, int stereo, uint32_t frames) {
  state->outputFrequency = outputFrequency;
  state->stereo = uint8_t(stereo != 0);
  state->stepFactor = outputFrequency > 0 ? 0x100000u / uint32_t(outputFrequency) : 0;
  for (int32_t i = 0; i < state->channelCount; ++i) {
    SoundChannel* channel = state->channels[i];
    channel->step = soundStep(state, channel->frequency.load(std::memory_order_relaxed));
  }
  return soundStateReserve(state, frames);
}

int soundMixPass(SoundState* state, int16_t* output, uint32_t frames) {
  auto apply = [state](uint32_t header, const uintptr_t* arguments, uint32_t) {
    applyCommand(*state, header, arguments);
  };
  state->mixerRing.drain(apply);
  state->ring.drain(apply);

  const bool stereo = state->stereo != 0;
  const uint32_t outputValues = frames * (stereo ? 2 : 1);
  if (stereo) {
    if (frames > state->monoCapacity) {
      memset(output, 0, outputValues * sizeof *output);
      return 0;
    }
    memset(state->monoBuffer, 0, frames * sizeof *state->monoBuffer);
    memset(output, 0, outputValues * sizeof *output);
  }

  bool outputWritten = false, monoWritten = false;
  uint32_t active = 0;
  for (int32_t i = state->channelCount - 1; i >= 0; --i) {
    SoundChannel& channel = *state->channels[i];
    if (!channel.position) continue;
    if (!stereo) {
      outputWritten |= mixChannel(channel, output, frames, outputWritten, false);
    } else if (channel.stereoGenerator) {
      outputWritten |= mixChannel(channel, output, frames, outputWritten, true);
    } else {
      monoWritten |= mixChannel(channel, state->monoBuffer, frames, monoWritten, false);
    }
    if (channel.position) active |= 1u << i;
  }
  // Release: an application that sees a channel's bit clear may free its
  // samples, and every read of them here comes before.
  state->busyMask.store(active | state->pendingMask.load(std::memory_order_relaxed),
                        std::memory_order_release);

  if (!outputWritten && !monoWritten) {
    memset(output, 0, outputValues * sizeof *output);
    return 1;
  }
  if (stereo && monoWritten) {
    const int16_t* mono = state->monoBuffer;
    if (!outputWritten) {
      for (uint32_t i = 0; i < frames; ++i) output[2 * i] = output[2 * i + 1] = mono[i];
    } else {
      for (uint32_t i = 0; i < frames; ++i) {
        output[2 * i] = saturate(output[2 * i] + mono[i]);
        output[2 * i + 1] = saturate(output[2 * i + 1] + mono[i]);
      }
    }
  }
  int32_t master = state->masterVolume.load(std::memory_order_relaxed);
  if (master == 0) {
    memset(output, 0, outputValues * sizeof *output);
  } else if (master != RUQ_SOUND_VOLUME_UNITY) {
    for (uint32_t i = 0; i < outputValues; ++i) output[i] = int16_t((output[i] * master) >> 8);
  }
  return 1;
}

namespace {

void mixOntoStream(SoundState* state, uint8_t* stream, int length) {
  const uint32_t width = state->stereo ? 2 : 1;
  uint32_t frames = uint32_t(length) / 2 / width;
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  // The buffers were sized at start for the passes asked of SDL_mixer; a
  // longer stream is mixed in pieces, so the audio thread never allocates.
  const uint32_t piece = state->hostCapacity / width;
  while (frames > 0) {
    uint32_t count = frames < piece ? frames : piece;
    soundMixPass(state, state->hostBuffer, count);
    const int16_t* mixed = state->hostBuffer;
    for (uint32_t i = 0; i < count * width; ++i) out[i] = saturate(out[i] + mixed[i]);
    out += count * width;
    frames -= count;
  }
}

}  // namespace

void soundMixHook(void* userData, uint8_t* stream, int length) {
  SoundState* state = static_cast<SoundState*>(userData);
  if (!state || length <= 0 || !state->hostCapacity) return;
  // After a fault in one of the application's callbacks the mixer stays
  // silent: the application is being ended, its callbacks are not called again.
  if (state->halted.load(std::memory_order_acquire)) return;
  FaultRecovery recovery;
  recovery.appFunction = nullptr;
  if (sigsetjmp(recovery.point, 1) == 0) {
    faultRecoverySet(&recovery);
    mixOntoStream(state, stream, length);
  } else {
    state->halted.store(true, std::memory_order_release);
    // The callback's abandoned allocation must not keep the game's next one waiting.
    managerUnlockAfterFault();
    internalHeapUnlockAfterFault();
  }
  faultRecoverySet(nullptr);
}
