// Audio: one compressed music track at a time, played from a file.
#ifndef RUQ_AUDIO_H
#define RUQ_AUDIO_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

// Codec numbers.
enum {
  RUQ_AUDIO_CODEC_MIDI = 1,
  RUQ_AUDIO_CODEC_MP3 = 2,
  RUQ_AUDIO_CODEC_AAC = 3,
  RUQ_AUDIO_CODEC_AACPLUS = 4,
  RUQ_AUDIO_CODEC_QCP = 5,
  RUQ_AUDIO_CODEC_PCM = 6,
  RUQ_AUDIO_CODEC_SPF = 7,
  RUQ_AUDIO_CODEC_AMR = 8
};

// Values of property 1.
enum {
  RUQ_AUDIO_STOPPED = 0,
  RUQ_AUDIO_PLAYING = 1,
  RUQ_AUDIO_PAUSED = 2
};

enum {
  RUQ_AUDIO_PROP_VOLUME = 0,    // 0 to 256; settable
  RUQ_AUDIO_PROP_STATUS = 1,
  RUQ_AUDIO_PROP_POSITION = 2,  // milliseconds played
  RUQ_AUDIO_PROP_AVAILABLE = 6  // 1 while the device is switched on
};

enum {
  RUQ_AUDIO_CALLBACK_COUNT = 3,
  RUQ_AUDIO_CB_STOPPED = 2  // the music has stopped (no data)
};

// Error codes of this device beside the common ones.
enum {
  ERR_AUDIO_FORMAT = 1000,  // format not recognised or not supported
  ERR_AUDIO_STATE = 1001    // the operation does not fit the current state
};

int32_t ruqAudioGetInt(int32_t property);
ruqBool ruqAudioIsCodecSupported(int32_t codec);
ruqBool ruqAudioIsPlaying(void);
int32_t ruqAudioPause(void);
// repeatCount 0 loops for ever.
int32_t ruqAudioPlay(const char* fileName, int32_t repeatCount);
int32_t ruqAudioPlayFromBuffer(const void* buffer, int32_t size, int32_t repeatCount);
int32_t ruqAudioRegister(int32_t number, ruqCallback function, void* userData);
int32_t ruqAudioResume(void);
int32_t ruqAudioSetInt(int32_t property, int32_t value);
void ruqAudioStop(void);
int32_t ruqAudioUnregister(int32_t number, ruqCallback function);

RUQ_EXTERN_C_END

#endif
