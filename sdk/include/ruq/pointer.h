// Pointer and touch: the primary pointer with five buttons and up to ten
// touches, sampled after each update and reported through callbacks.
#ifndef RUQ_POINTER_H
#define RUQ_POINTER_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_POINTER_BUTTONS = 5,
  RUQ_POINTER_TOUCHES = 10
};

// Bits of a button or touch state; RUQ_POINTER_STATE_NONE answers for a
// button or touch that does not exist.
enum {
  RUQ_POINTER_STATE_DOWN = 0x01,
  RUQ_POINTER_STATE_WENT_DOWN = 0x02,
  RUQ_POINTER_STATE_WENT_UP = 0x04,
  RUQ_POINTER_STATE_NONE = 5
};

enum {
  RUQ_POINTER_PROP_AVAILABLE = 0,
  RUQ_POINTER_PROP_CURSOR_HIDDEN = 1,  // settable
  RUQ_POINTER_PROP_MULTI_TOUCH = 4
};

enum {
  RUQ_POINTER_CALLBACK_COUNT = 4,
  RUQ_POINTER_CB_BUTTON = 0,        // data: ruqPointerButtonInfo
  RUQ_POINTER_CB_MOTION = 1,        // data: ruqPointerMotionInfo
  RUQ_POINTER_CB_TOUCH = 2,         // data: ruqPointerTouchInfo
  RUQ_POINTER_CB_TOUCH_MOTION = 3   // data: ruqPointerTouchMotionInfo
};

typedef struct ruqPointerButtonInfo {
  int32_t button;
  int32_t pressed;
  int32_t x;
  int32_t y;
} ruqPointerButtonInfo;
RUQ_LAYOUT(sizeof(ruqPointerButtonInfo) == 16);

typedef struct ruqPointerMotionInfo {
  int32_t x;
  int32_t y;
} ruqPointerMotionInfo;
RUQ_LAYOUT(sizeof(ruqPointerMotionInfo) == 8);

typedef struct ruqPointerTouchInfo {
  int32_t touch;
  int32_t pressed;
  int32_t x;
  int32_t y;
} ruqPointerTouchInfo;
RUQ_LAYOUT(sizeof(ruqPointerTouchInfo) == 16);

typedef struct ruqPointerTouchMotionInfo {
  int32_t touch;
  int32_t x;
  int32_t y;
} ruqPointerTouchMotionInfo;
RUQ_LAYOUT(sizeof(ruqPointerTouchMotionInfo) == 12);

int32_t ruqPointerGetInt(int32_t property);
int32_t ruqPointerGetState(int32_t button);
int32_t ruqPointerGetTouchState(int32_t touch);
int32_t ruqPointerGetTouchX(int32_t touch);
int32_t ruqPointerGetTouchY(int32_t touch);
int32_t ruqPointerGetX(void);
int32_t ruqPointerGetY(void);
int32_t ruqPointerRegister(int32_t number, ruqCallback function, void* userData);
int32_t ruqPointerSetInt(int32_t property, int32_t value);
int32_t ruqPointerUnregister(int32_t number, ruqCallback function);
int32_t ruqPointerUpdate(void);

RUQ_EXTERN_C_END

#endif
