// The GL device: which OpenGL ES the host loaded. The EGL and OpenGL ES
// functions themselves are the standard ones: include <EGL/egl.h> and
// <GLES/gl.h> or <GLES2/gl2.h>.
#ifndef RUQ_GL_H
#define RUQ_GL_H

#include "types.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_GL_PROP_VERSION = 0,      // (major << 8) | minor of OpenGL ES; 0 without GL
  RUQ_GL_PROP_EGL_VERSION = 1   // 0x101 with OpenGL ES 1.x, 0x103 with 2.0; 0 without
};

int32_t ruqGLGetInt(int32_t property);
// The native display to give eglGetDisplay (EGL_DEFAULT_DISPLAY works too).
int32_t ruqGLGetNativeHandle(void);
int32_t ruqGLNoOp(void);

RUQ_EXTERN_C_END

#endif
