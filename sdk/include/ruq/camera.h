// Camera: present in the interface; this platform has no camera to drive.
#ifndef RUQ_CAMERA_H
#define RUQ_CAMERA_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_CAMERA_CALLBACK_COUNT = 2
};

int32_t ruqCameraGetInt(int32_t property);
int32_t ruqCameraRegister(int32_t number, ruqCallback function, void* userData);
// Modes 0 to 2; returns 1 when no camera could be started.
int32_t ruqCameraStart(int32_t mode);
int32_t ruqCameraStop(void);
int32_t ruqCameraUnregister(int32_t number, ruqCallback function);

RUQ_EXTERN_C_END

#endif
