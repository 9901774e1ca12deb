// Video: media recognition and JPEG stills drawn onto the surface.
#ifndef RUQ_VIDEO_H
#define RUQ_VIDEO_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_VIDEO_CODEC_JPEG = 3  // the only medium this platform plays
};

enum {
  RUQ_VIDEO_PROP_VOLUME = 0,    // settable, at most 256
  RUQ_VIDEO_PROP_AVAILABLE = 5  // 1 while the device is switched on
};

enum {
  RUQ_VIDEO_CALLBACK_COUNT = 3,
  RUQ_VIDEO_CB_FINISHED = 2  // playing has finished (no data)
};

// Error codes of this device beside the common ones.
enum {
  ERR_VIDEO_FORMAT = 1000,  // medium not recognised or not supported
  ERR_VIDEO_BUSY = 1001     // a play request is already being handled
};

int32_t ruqVideoGetInt(int32_t property);
ruqBool ruqVideoIsCodecSupported(int32_t codec);
ruqBool ruqVideoIsPlaying(void);
int32_t ruqVideoPause(void);
// The picture keeps its own size; its top-left corner goes to (x, y).
int32_t ruqVideoPlay(const char* fileName, int32_t repeatCount, int32_t x, int32_t y,
                     int32_t width, int32_t height);
int32_t ruqVideoPlayFromBuffer(const void* buffer, int32_t size, int32_t repeatCount,
                               int32_t x, int32_t y, int32_t width, int32_t height);
int32_t ruqVideoRegister(int32_t number, ruqCallback function, void* userData);
int32_t ruqVideoResume(void);
int32_t ruqVideoSetInt(int32_t property, int32_t value);
void ruqVideoStop(void);
int32_t ruqVideoUnregister(int32_t number, ruqCallback function);

RUQ_EXTERN_C_END

#endif
