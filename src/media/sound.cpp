// The Sound device: the application's side of the mixer. Every change the
// audio thread must see goes through the command ring; a few words (busy and
// pending bits, frequency, volume copy, user value) are also written here
// directly so that the application reads them back at once.
#include <SDL.h>

#include <ruq/sound.h>

#include "config/config.h"
#include "core/device.h"
#include "core/error.h"
#include "core/fibre.h"
#include "core/thunk.h"
#include "core/yield.h"
#include "media/audio_output.h"
#include "media/mix_library.h"
#include "media/mixer.h"
#include "media/sound_control.h"

namespace {

constexpr int32_t kWaitSliceMs = 2;
// The longest a command other than a play waits for room in the ring.
constexpr int64_t kCommandWaitMs = 1000;

// Set while this thread runs the mixing hook: callbacks that queue from
// there must not wait for the thread they are running on.
thread_local bool onMixerThread = false;

void mixHook(void* userData, Uint8* stream, int length) {
  onMixerThread = true;
  stackSwitchMixing(1);
  soundMixHook(userData, stream, length);
  stackSwitchMixing(0);
  onMixerThread = false;
}

void hookInstall(SoundState* state) {
  const MixLibrary* mix = mixLibraryLoaded();
  if (audioOutput.open && mix) mix->setPostMix(state ? mixHook : nullptr, state);
}

bool ready() { return deviceEnabled(SW_SOUND) && sound; }

// The state was made for the output as the settings ask; the output as it
// opened may differ. No pass runs before the hook goes in.
void outputOpened() {
  SoundState* state = sound;
  if (!state) return;
  if (!soundStateSetOutput(state, audioOutput.frequency, audioOutput.channels == 2, audioOutput.chunkFrames)) {
    audioOutputClose();
    return;
  }
  hookInstall(state);
}

// Opens the output on the first command; 0 (with error 5 recorded) when it
// cannot open, which leaves the device as one that is unavailable.
bool outputReady() {
  if (audioOutput.open || audioOutputEnsure() == 0) return true;
  errorSet(DEV_SOUND, ERR_UNAVAIL, SEV_FAILURE);
  return false;
}

int fail(int32_t code, int32_t severity) {
  errorSet(DEV_SOUND, code, severity);
  return 1;
}

bool channelValid(int32_t channel) { return channel >= 0 && channel < sound->channelCount; }

// One slice of waiting for room in the ring; the time after it. The yield
// serves the host's events, but it may call the application back, which a
// call that did not mark the host as running cannot allow: such a call only
// sleeps.
int64_t waitSlice() {
  const StackSwitchState& stacks = fibreTable.stackSwitch;
  if (!stacks.switching || stacks.hostRunning) return deviceYield(kWaitSliceMs);
  SDL_Delay(kWaitSliceMs);
  return int64_t(SDL_GetTicks());
}

// The time between two passes of the mixer, each of which drains the ring:
// longer than that, a full ring is not going to make room.
int64_t mixPeriodMs() {
  int64_t period = 0;
  if (audioOutput.frequency > 0) {
    period = (int64_t(audioOutput.chunkFrames) * 1000 + audioOutput.frequency - 1) / audioOutput.frequency;
  }
  return period > kWaitSliceMs ? period : kWaitSliceMs;
}

}  // namespace

bool soundQueue(uint32_t number, int32_t channel, const uintptr_t* arguments, uint32_t count) {
  SoundState* state = sound;
  if (!state) return false;
  const uint32_t entries = count + 2;
  if (onMixerThread) {
    // A callback on the audio thread: the application's ring has its one
    // producer already, and waiting for room on the thread that makes room
    // would never end. The audio thread's own ring is drained next pass.
    if (!state->mixerRing.fits(entries)) return false;
    state->mixerRing.push((number << 16) | uint32_t(channel & 0xFFFF), arguments, count);
    return true;
  }
  if (!outputReady()) return false;
  // A play may be dropped: the game must not freeze for a sound effect, and
  // a dropped one takes back what it marked. Any other command (a stop, a
  // callback's registration or removal) changes what the mixer does next
  // and must not be lost to a busy moment, so it waits as long as a held
  // output may take to drain.
  const bool droppable = number == CMD_PLAY;
  if (state->stalled) {
    // No play is queued while stalled, so the ring empties at the next pass;
    // from then on plays are taken again.
    if (state->ring.empty()) {
      state->stalled = 0;
    } else if (droppable) {
      return false;
    }
  }
  // The mixer drains the ring every pass, muted or not: a ring still full
  // after one pass's time has no pass coming soon (the output is held, or
  // the machine is busy).
  const int64_t limit = droppable ? mixPeriodMs() : kCommandWaitMs;
  int64_t start = -1, now = 0;
  while (!state->ring.fits(entries)) {
    if (start >= 0 && now - start >= limit) {
      state->stalled = 1;
      return false;
    }
    now = waitSlice();
    if (start < 0) start = now - kWaitSliceMs;
  }
  state->ring.push((number << 16) | uint32_t(channel & 0xFFFF), arguments, count);
  return true;
}

static void queueSimple(uint32_t number, int32_t channel = 0) { soundQueue(number, channel, nullptr, 0); }

int32_t soundMasterVolumeSet(int32_t volume) {
  SoundState* state = sound;
  if (!state) return 1;
  if (volume > RUQ_SOUND_VOLUME_UNITY) volume = RUQ_SOUND_VOLUME_UNITY;
  if (volume < 0) volume = 0;
  int32_t previous = state->masterVolume.load(std::memory_order_relaxed);
  if (volume == previous) return 0;
  // The hook stays in while muted: the ring must go on draining and the
  // channels on playing (silently), or a muted game's commands pile up.
  state->masterVolume.store(volume, std::memory_order_relaxed);
  queueSimple(CMD_REFRESH_VOLUMES);
  return 0;
}

int32_t soundMasterVolume() { return sound ? sound->masterVolume.load(std::memory_order_relaxed) : 0; }

static int soundStart() {
  int32_t volumeDefault = configGetRuqInt("SoundVolumeDefault", RUQ_SOUND_VOLUME_UNITY);
  // The output opens with the first command (outputReady): until then the
  // state stands on the output the settings ask for.
  const int32_t frequency = configGetRuqInt("SoundOutputFrequency", 44100);
  const int stereo = configGetRuqBool("stereosound", 0);
  SoundState* state = audioOutput.open ? soundStateCreate(SOUND_CHANNELS, audioOutput.frequency, audioOutput.channels == 2)
                                       : soundStateCreate(SOUND_CHANNELS, frequency, stereo);
  if (!state) return 1;
  if (volumeDefault > RUQ_SOUND_VOLUME_UNITY) volumeDefault = RUQ_SOUND_VOLUME_UNITY;
  if (volumeDefault < 0) volumeDefault = 0;
  state->masterVolume.store(volumeDefault);
  // Sized for the passes SDL_mixer is asked for, so that passes of that
  // size never allocate on the audio thread.
  const uint32_t frames = audioOutput.open ? audioOutput.chunkFrames : audioOutputChunkFrames(frequency);
  if (!soundStateReserve(state, frames)) {
    soundStateDelete(state);
    return 1;
  }
  sound = state;
  audioOutputPrepare(stereo, outputOpened);
  hookInstall(state);
  return 0;
}

static void soundStop() {
  // Once the hook is removed (under SDL's audio lock) no pass is running.
  hookInstall(nullptr);
  audioOutputPrepare(0, nullptr);
  audioOutputClose();
  soundStateDelete(sound);
  sound = nullptr;
}

const Device soundDevice = {
    .name = "Sound",
    .switchBit = SW_SOUND,
    .onFailure = StartFailure::Optional,
    .start = soundStart,
    .stop = soundStop,
};

// ---- The application's slots.

extern "C" int32_t ruqSoundChannelGetInt(int32_t channel, int32_t property) {
  if (!ready()) return -1;
  if (!channelValid(channel)) {
    errorSet(DEV_SOUND, ERR_PARAM, SEV_MISUSE);
    return -1;
  }
  SoundChannel& record = *sound->channels[channel];
  switch (property) {
    case RUQ_SOUND_CHANNEL_PROP_PITCH: {
      uint64_t frequency = uint64_t(uint32_t(record.frequency.load(std::memory_order_relaxed)));
      uint64_t base = uint64_t(uint32_t(sound->defaultFrequency));
      // A default frequency of 0 is accepted; dividing by it would crash.
      return base ? int32_t((frequency << 16) / base) : 0;
    }
    case RUQ_SOUND_CHANNEL_PROP_FREQUENCY: return record.frequency.load(std::memory_order_relaxed);
    case RUQ_SOUND_CHANNEL_PROP_USER: return record.user.load(std::memory_order_relaxed);
    case RUQ_SOUND_CHANNEL_PROP_VOLUME: return record.volume.load(std::memory_order_relaxed);
    case RUQ_SOUND_CHANNEL_PROP_BUSY:
      return (sound->busyMask.load(std::memory_order_acquire) >> channel) & 1;
    case RUQ_SOUND_CHANNEL_PROP_PAUSED: return record.paused;
    default:
      errorSet(DEV_SOUND, ERR_PARAM, SEV_FAILURE);
      return -1;
  }
}

static int32_t channelCommand(int32_t channel, uint32_t command) {
  if (!ready()) return 1;
  if (!channelValid(channel)) return fail(ERR_PARAM, SEV_MISUSE);
  if (!outputReady()) return 1;
  queueSimple(command, channel);
  return 0;
}

extern "C" int32_t ruqSoundChannelPause(int32_t channel) { return channelCommand(channel, CMD_PAUSE); }
extern "C" int32_t ruqSoundChannelResume(int32_t channel) { return channelCommand(channel, CMD_RESUME); }
extern "C" int32_t ruqSoundChannelStop(int32_t channel) { return channelCommand(channel, CMD_STOP); }

extern "C" int32_t ruqSoundChannelPlay(int32_t channel, const int16_t* samples, int32_t count,
                                       int32_t repeatCount, int32_t loopStart) {
  if (!ready()) return 1;
  if (!channelValid(channel)) return fail(ERR_PARAM, SEV_MISUSE);
  if (!samples || count == 0) return fail(ERR_PARAM, SEV_FAILURE);
  if (!outputReady()) return 1;
  // The audio thread reads from the start up to the end and loops back to
  // the loop start: data whose end wraps past the address space, or a loop
  // start outside the data, would have it read memory that is not the
  // sample's, where a fault ends the whole host.
  if (!soundDataFits(samples, count) || loopStart < 0 || loopStart >= count) {
    return fail(ERR_PARAM, SEV_FAILURE);
  }
  // The bits go up before the command can be applied, so that the audio
  // thread's clearing of the pending bit is never overtaken.
  uint32_t bit = 1u << channel;
  uint32_t wasPending = sound->pendingMask.fetch_or(bit, std::memory_order_relaxed) & bit;
  uint32_t wasBusy = sound->busyMask.fetch_or(bit, std::memory_order_relaxed) & bit;
  const uintptr_t arguments[4] = {
      uintptr_t(samples),
      uintptr_t(samples + count),
      uintptr_t(uint32_t(repeatCount)),
      uintptr_t(samples + loopStart),
  };
  if (!soundQueue(CMD_PLAY, channel, arguments, 4)) {
    // A dropped play is never applied, so nothing would clear its pending
    // bit: the channel would look busy for the rest of the run and never be
    // offered as free again. Take back what this play set.
    if (!wasPending) sound->pendingMask.fetch_and(~bit, std::memory_order_relaxed);
    if (!wasBusy && !wasPending) sound->busyMask.fetch_and(~bit, std::memory_order_relaxed);
  }
  return 0;
}

static void queueCallback(int32_t channel, uint32_t command, ruqCallback function, void* userData) {
  const uintptr_t arguments[2] = {uintptr_t(function), uintptr_t(userData)};
  soundQueue(command, channel, arguments, 2);
}

extern "C" int32_t ruqSoundChannelRegister(int32_t channel, int32_t type, ruqCallback function,
                                           void* userData) {
  if (!ready()) return 1;
  if (!channelValid(channel)) return fail(ERR_PARAM, SEV_MISUSE);
  if (!function || type < 0 || type > RUQ_SOUND_CB_STEREO_GENERATOR) return fail(ERR_PARAM, SEV_MISUSE);
  if (!outputReady()) return 1;
  switch (type) {
    case RUQ_SOUND_CB_END_OF_SAMPLE: queueCallback(channel, CMD_END_SAMPLE_CALLBACK, function, userData); break;
    case RUQ_SOUND_CB_STOP: queueCallback(channel, CMD_STOP_CALLBACK, function, userData); break;
    case RUQ_SOUND_CB_MONO_GENERATOR:
      sound->monoGeneratorFlag = function;
      queueCallback(channel, CMD_MONO_GENERATOR, function, userData);
      break;
    default:
      // A stereo generator comes with a mono one for mono output.
      if (!sound->monoGeneratorFlag) break;
      sound->stereoGeneratorFlag = function;
      queueCallback(channel, CMD_STEREO_GENERATOR, function, userData);
  }
  return 0;
}

static void unregisterType(int32_t channel, int32_t type) {
  switch (type) {
    case RUQ_SOUND_CB_END_OF_SAMPLE: queueCallback(channel, CMD_END_SAMPLE_CALLBACK, nullptr, nullptr); break;
    case RUQ_SOUND_CB_STOP: queueCallback(channel, CMD_STOP_CALLBACK, nullptr, nullptr); break;
    case RUQ_SOUND_CB_MONO_GENERATOR:
      if (sound->stereoGeneratorFlag) break;
      sound->monoGeneratorFlag = nullptr;
      queueCallback(channel, CMD_MONO_GENERATOR, nullptr, nullptr);
      break;
    default:
      sound->stereoGeneratorFlag = nullptr;
      queueCallback(channel, CMD_STEREO_GENERATOR, nullptr, nullptr);
  }
}

extern "C" int32_t ruqSoundChannelUnregister(int32_t channel, int32_t type) {
  if (!ready()) return 1;
  if (channel == -1) {
    queueSimple(CMD_CLEAR_CALLBACKS);
    return 0;
  }
  if (!channelValid(channel)) return fail(ERR_PARAM, SEV_MISUSE);
  if (type > RUQ_SOUND_CB_STEREO_GENERATOR || type < -1) return fail(ERR_PARAM, SEV_MISUSE);
  if (type == -1) {
    for (int32_t each = 0; each <= RUQ_SOUND_CB_STEREO_GENERATOR; ++each) unregisterType(channel, each);
  } else {
    unregisterType(channel, type);
  }
  return 0;
}

extern "C" int32_t ruqSoundChannelSetInt(int32_t channel, int32_t property, int32_t value) {
  if (!ready()) return 1;
  if (!channelValid(channel)) return fail(ERR_PARAM, SEV_MISUSE);
  SoundChannel& record = *sound->channels[channel];
  switch (property) {
    case RUQ_SOUND_CHANNEL_PROP_PITCH:
    case RUQ_SOUND_CHANNEL_PROP_FREQUENCY: {
      int64_t frequency = property == RUQ_SOUND_CHANNEL_PROP_FREQUENCY
                              ? int64_t(value)
                              : (int64_t(value >> 8) * sound->defaultFrequency) / 256;
      if (frequency > SOUND_MAX_FREQUENCY) frequency = SOUND_MAX_FREQUENCY;
      record.frequency.store(int32_t(frequency), std::memory_order_relaxed);
      const uintptr_t argument = uintptr_t(uint32_t(frequency));
      soundQueue(CMD_FREQUENCY, channel, &argument, 1);
      return 0;
    }
    case RUQ_SOUND_CHANNEL_PROP_USER: record.user.store(value, std::memory_order_relaxed); return 0;
    case RUQ_SOUND_CHANNEL_PROP_VOLUME: {
      if (value == record.volume.load(std::memory_order_relaxed)) return 0;
      int32_t volume = value < 0 ? 0 : value > RUQ_SOUND_VOLUME_UNITY ? RUQ_SOUND_VOLUME_UNITY : value;
      record.volume.store(volume, std::memory_order_relaxed);
      const uintptr_t argument = uintptr_t(uint32_t(volume));
      soundQueue(CMD_VOLUME, channel, &argument, 1);
      return 0;
    }
    default: return fail(ERR_PARAM, SEV_FAILURE);
  }
}

extern "C" int32_t ruqSoundGetFreeChannel(void) {
  if (!ready()) return -1;
  uint32_t busy = sound->busyMask.load(std::memory_order_acquire);
  int32_t count = sound->channelCount < SOUND_CHANNELS ? sound->channelCount : SOUND_CHANNELS;
  for (int32_t i = 0; i < count; ++i) {
    if (!(busy & (1u << i))) return i;
  }
  return -1;
}

extern "C" int32_t ruqSoundGetInt(int32_t property) {
  if (!ready()) {
    errorSet(DEV_SOUND, ERR_UNAVAIL, SEV_FAILURE);
    return property == 3 || property == 5 ? 0 : -1;
  }
  switch (property) {
    case RUQ_SOUND_PROP_OUTPUT_FREQUENCY: return sound->outputFrequency;
    case RUQ_SOUND_PROP_DEFAULT_FREQUENCY: return sound->defaultFrequency;
    case RUQ_SOUND_PROP_CHANNELS: return sound->channelCount;
    case RUQ_SOUND_PROP_BUSY_MASK: {
      uint32_t above = sound->channelCount >= 32 ? 0 : ~((1u << sound->channelCount) - 1);
      return int32_t(sound->busyMask.load(std::memory_order_acquire) | above);
    }
    case 5: return 1;
    case RUQ_SOUND_PROP_VOLUME_DEFAULT: return configGetRuqInt("SoundVolumeDefault", RUQ_SOUND_VOLUME_UNITY);
    case RUQ_SOUND_PROP_STEREO: return sound->stereo;
    default: return sound->masterVolume.load(std::memory_order_relaxed);
  }
}

extern "C" int32_t ruqSoundSetInt(int32_t property, int32_t value) {
  if (!ready()) return 1;
  switch (property) {
    case RUQ_SOUND_PROP_MASTER_VOLUME: return soundMasterVolumeSet(value);
    case RUQ_SOUND_PROP_DEFAULT_FREQUENCY:
      if (value > SOUND_MAX_FREQUENCY) break;
      sound->defaultFrequency = value;
      for (int32_t i = 0; i < sound->channelCount; ++i) {
        // Busy covers a play on its way, which will read the frequency.
        if (!((sound->busyMask.load(std::memory_order_relaxed) >> i) & 1)) {
          sound->channels[i]->frequency.store(value, std::memory_order_relaxed);
        }
      }
      return 0;
    default: break;
  }
  return fail(ERR_PARAM, SEV_FAILURE);
}

extern "C" void ruqSoundPauseAllChannels(void) {
  if (ready()) queueSimple(CMD_PAUSE_ALL);
}
extern "C" void ruqSoundResumeAllChannels(void) {
  if (ready()) queueSimple(CMD_RESUME_ALL);
}
extern "C" void ruqSoundStopAllChannels(void) {
  if (ready()) queueSimple(CMD_STOP_ALL);
}
