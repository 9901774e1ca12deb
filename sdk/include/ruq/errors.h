// GetError and GetErrorString of every device.
// GetError returns the calling thread's last error code of the device and
// clears it; GetErrorString always returns an empty string.
#ifndef RUQ_ERRORS_H
#define RUQ_ERRORS_H

#include "types.h"

// Reading a code clears it, so keep the result in a variable when it is both tested and printed: a
// second call straight after no longer has it.
RUQ_EXTERN_C_BEGIN

int32_t ruqAccelerometerGetError(void);
const char* ruqAccelerometerGetErrorString(void);
int32_t ruqAudioGetError(void);
const char* ruqAudioGetErrorString(void);
int32_t ruqCameraGetError(void);
const char* ruqCameraGetErrorString(void);
// Codes from 1000 up are the device's own: 1000 here is RUQ_COMPRESSION_ERR_FORMAT, while from
// ruqAudioGetError it is ERR_AUDIO_FORMAT, so a code means nothing without its device.
int32_t ruqCompressionGetError(void);
const char* ruqCompressionGetErrorString(void);
// Tells a missing setting (ERR_NOT_FOUND) from one that does not convert (ERR_DATA), as
// ruqConfigGetInt returns 1 for both.
int32_t ruqConfigGetError(void);
const char* ruqConfigGetErrorString(void);
int32_t ruqCryptoGetError(void);
const char* ruqCryptoGetErrorString(void);
int32_t ruqDebugGetError(void);
const char* ruqDebugGetErrorString(void);
int32_t ruqDeviceGetError(void);
const char* ruqDeviceGetErrorString(void);
int32_t ruqExtGetError(void);
const char* ruqExtGetErrorString(void);
// Also holds the reason when a call of the "ruqExtFile" table returns 1.
int32_t ruqFileGetError(void);
const char* ruqFileGetErrorString(void);
int32_t ruqGLGetError(void);
const char* ruqGLGetErrorString(void);
int32_t ruqKeyboardGetError(void);
const char* ruqKeyboardGetErrorString(void);
int32_t ruqMemoryGetError(void);
const char* ruqMemoryGetErrorString(void);
int32_t ruqPointerGetError(void);
const char* ruqPointerGetErrorString(void);
int32_t ruqSecureStorageGetError(void);
const char* ruqSecureStorageGetErrorString(void);
// Failures of the "ruqExtSocketOpt" table land here too, for example 1 for an unknown option.
int32_t ruqSocketGetError(void);
const char* ruqSocketGetErrorString(void);
int32_t ruqSoundGetError(void);
const char* ruqSoundGetErrorString(void);
int32_t ruqSurfaceGetError(void);
const char* ruqSurfaceGetErrorString(void);
int32_t ruqTimerGetError(void);
const char* ruqTimerGetErrorString(void);
int32_t ruqVibraGetError(void);
const char* ruqVibraGetErrorString(void);
int32_t ruqVideoGetError(void);
const char* ruqVideoGetErrorString(void);

RUQ_EXTERN_C_END

#endif
