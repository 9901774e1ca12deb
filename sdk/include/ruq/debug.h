// Debug output: console trace lines, on-screen text, the error box.
#ifndef RUQ_DEBUG_H
#define RUQ_DEBUG_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

// Kinds of message for ruqDebugShowError: which answers the box offers.
enum {
  RUQ_DEBUG_INFO = 0,               // continue
  RUQ_DEBUG_CONTINUE_STOP = 1,      // continue or stop
  RUQ_DEBUG_CONTINUE_STOP_IGNORE = 2
};

// Answers.
enum {
  RUQ_DEBUG_ANSWER_CONTINUE = 0,
  RUQ_DEBUG_ANSWER_STOP = 1,
  RUQ_DEBUG_ANSWER_IGNORE = 2
};

enum {
  RUQ_DEBUG_PROP_TEXT_SCALE = 4,    // settable, 1 to 40
  RUQ_DEBUG_PROP_CHAR_WIDTH = 5,
  RUQ_DEBUG_PROP_LINE_HEIGHT = 6
};

enum {
  RUQ_DEBUG_CALLBACK_COUNT = 2,
  // Raised before an error message is shown, with the text as data; a result
  // of 0 means the application has dealt with it and no box appears.
  RUQ_DEBUG_CB_ERROR = 1
};

int32_t ruqDebugStub309(void);
int32_t ruqDebugShowError(int32_t kind, const char* text);
int32_t ruqDebugGetInt(int32_t property);
ruqBool ruqDebugBreakRequested(void);
// Writes the text to the console; a missing trailing newline is added.
void ruqDebugTraceLine(const char* text);
void ruqDebugDrawText(int32_t x, int32_t y, const char* text, int32_t wrap);
int32_t ruqDebugRegister(int32_t number, ruqCallback function, void* userData);
int32_t ruqDebugSetInt(int32_t property, int32_t value);
ruqBool ruqDebugStub319(void);
void ruqDebugStub320(int32_t value);
void ruqDebugStub321(int32_t value);
void ruqDebugStub322(void);
int32_t ruqDebugUnregister(int32_t number, ruqCallback function);

RUQ_EXTERN_C_END

#endif
