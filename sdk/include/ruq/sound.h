// Sound effects: 24 channels of signed 16-bit mono samples mixed in software.
#ifndef RUQ_SOUND_H
#define RUQ_SOUND_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_SOUND_CHANNELS = 24,
  RUQ_SOUND_MAX_FREQUENCY = 262144,
  RUQ_SOUND_VOLUME_UNITY = 256
};

// Properties of ruqSoundChannelGetInt / ruqSoundChannelSetInt.
enum {
  RUQ_SOUND_CHANNEL_PROP_PITCH = 0,      // 16.16 fixed point, 0x10000 = default frequency
  RUQ_SOUND_CHANNEL_PROP_FREQUENCY = 1,  // Hz
  RUQ_SOUND_CHANNEL_PROP_USER = 2,       // a value kept for the application
  RUQ_SOUND_CHANNEL_PROP_VOLUME = 3,     // 0 to 256
  RUQ_SOUND_CHANNEL_PROP_BUSY = 4,       // get only
  RUQ_SOUND_CHANNEL_PROP_PAUSED = 5      // get only
};

// Properties of ruqSoundGetInt / ruqSoundSetInt.
enum {
  RUQ_SOUND_PROP_MASTER_VOLUME = 0,
  RUQ_SOUND_PROP_OUTPUT_FREQUENCY = 1,
  RUQ_SOUND_PROP_DEFAULT_FREQUENCY = 2,  // settable
  RUQ_SOUND_PROP_CHANNELS = 3,
  RUQ_SOUND_PROP_BUSY_MASK = 4,
  RUQ_SOUND_PROP_VOLUME_DEFAULT = 6,
  RUQ_SOUND_PROP_STEREO = 7
};

// Callback types of ruqSoundChannelRegister. The callbacks run on the audio
// thread, directly: they must be quick.
enum {
  RUQ_SOUND_CB_END_OF_SAMPLE = 0,  // ruqSoundEndSampleInfo; return 0 to stop
  RUQ_SOUND_CB_MONO_GENERATOR = 1, // ruqSoundGenAudioInfo; returns the samples made
  RUQ_SOUND_CB_STOP = 2,           // ruqSoundStopInfo
  RUQ_SOUND_CB_STEREO_GENERATOR = 3
};

typedef struct ruqSoundEndSampleInfo {
  int32_t channel;
  int32_t repeatsLeft;
  const int16_t* newStart;  // set by the callback to go on with other samples
  int32_t newCount;         // with newStart: positive, or the channel stops
} ruqSoundEndSampleInfo;
RUQ_LAYOUT(sizeof(ruqSoundEndSampleInfo) == 16);

typedef struct ruqSoundStopInfo {
  int32_t channel;
  int32_t reserved[3];
} ruqSoundStopInfo;
RUQ_LAYOUT(sizeof(ruqSoundStopInfo) == 16);

typedef struct ruqSoundGenAudioInfo {
  int32_t channel;
  int16_t* output;
  int32_t wanted;           // samples to produce
  int32_t mix;              // 0: write the output; non-zero: add to it
  const int16_t* position;  // the channel's own sample data
  int32_t samplesLeft;
  int32_t reserved;
  uint8_t ended;            // set by the callback when its data has ended
  uint8_t stereo;           // 1: interleaved left/right output
} ruqSoundGenAudioInfo;
RUQ_LAYOUT(offsetof(ruqSoundGenAudioInfo, output) == 4);
RUQ_LAYOUT(offsetof(ruqSoundGenAudioInfo, position) == 16);
RUQ_LAYOUT(offsetof(ruqSoundGenAudioInfo, ended) == 28);
RUQ_LAYOUT(offsetof(ruqSoundGenAudioInfo, stereo) == 29);
RUQ_LAYOUT(sizeof(ruqSoundGenAudioInfo) == 32);

int32_t ruqSoundChannelGetInt(int32_t channel, int32_t property);
int32_t ruqSoundChannelPause(int32_t channel);
// repeatCount 1 plays once, n plays n times, 0 loops from loopStart for ever.
// count must be positive and loopStart lie in 0 .. count - 1; otherwise the
// call fails with ERR_PARAM and nothing plays.
// The samples stay the application's and must live while the channel plays.
int32_t ruqSoundChannelPlay(int32_t channel, const int16_t* samples, int32_t count,
                            int32_t repeatCount, int32_t loopStart);
int32_t ruqSoundChannelRegister(int32_t channel, int32_t type, ruqCallback function, void* userData);
int32_t ruqSoundChannelResume(int32_t channel);
int32_t ruqSoundChannelSetInt(int32_t channel, int32_t property, int32_t value);
int32_t ruqSoundChannelStop(int32_t channel);
// channel -1 clears the callbacks of every channel; type -1 all types.
int32_t ruqSoundChannelUnregister(int32_t channel, int32_t type);
int32_t ruqSoundGetFreeChannel(void);
int32_t ruqSoundGetInt(int32_t property);
void ruqSoundPauseAllChannels(void);
void ruqSoundResumeAllChannels(void);
int32_t ruqSoundSetInt(int32_t property, int32_t value);
void ruqSoundStopAllChannels(void);

RUQ_EXTERN_C_END

#endif
