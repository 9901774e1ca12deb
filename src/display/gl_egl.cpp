// The EGL the application sees: one display, one configuration, one window
// surface and one context, each a fixed handle, resting on the context the
// platform made with the video mode. Nothing here creates or destroys a real
// EGL object; the swap shows the platform context's frame.
//
// The functions keep EGL's own names, so they are hidden from the dynamic
// symbol table: the EGL library the platform opens must never bind to them.
#include <stdint.h>

#include "display/gl_bridge.h"
#include "platform/egl_context.h"

namespace {

using EglHandle = uintptr_t;
using EglInt = int32_t;
using EglBoolean = uint32_t;

constexpr EglBoolean EGL_FALSE_ = 0;
constexpr EglBoolean EGL_TRUE_ = 1;
constexpr EglInt EGL_SUCCESS_ = 0x3000;
constexpr EglInt EGL_BAD_CONFIG_ = 0x3005;
constexpr EglInt EGL_BAD_DISPLAY_ = 0x3008;
constexpr EglInt EGL_NONE_ = 0x3038;
constexpr EglInt EGL_SURFACE_TYPE_ = 0x3033;
constexpr EglInt EGL_VENDOR_ = 0x3053;
constexpr EglInt EGL_VERSION_ = 0x3054;
constexpr EglInt EGL_EXTENSIONS_ = 0x3055;
// A surface type with this bit asks for something the one configuration lacks.
constexpr EglInt kUnsupportedSurfaceBit = 0x80;

struct ConfigAttribute {
  EglInt attribute;
  EglInt value;
};

// What configuration 13 reports; any other attribute is unknown.
constexpr ConfigAttribute kConfig[] = {
    {0x3020, 8},   // EGL_BUFFER_SIZE
    {0x3021, 0},   // EGL_ALPHA_SIZE
    {0x3022, 8},   // EGL_BLUE_SIZE
    {0x3023, 8},   // EGL_GREEN_SIZE
    {0x3024, 8},   // EGL_RED_SIZE
    {0x3025, 24},  // EGL_DEPTH_SIZE
    {0x3027, 0},   // EGL_CONFIG_CAVEAT
    {0x3028, 0},   // EGL_CONFIG_ID
    {0x3031, 4},   // EGL_SAMPLES
    {0x3032, 1},   // EGL_SAMPLE_BUFFERS
    {0x3033, 4},   // EGL_SURFACE_TYPE: EGL_WINDOW_BIT
};

// The state belongs to the GL bridge, whose start zeroes it, so after a restart of the device the
// application has to obtain its display again.
GLEmulation& egl() { return *glEmulation(); }

// The display handle the application passed is the one it was given.
bool isCurrentDisplay(EglHandle display) { return egl().displayObtained && display == egl().display; }

}  // namespace

#define EGL_SLOT extern "C" __attribute__((visibility("hidden")))

// No pbuffer exists to bind, since eglCreatePbufferSurface gives 0. Like the other refusals of one
// line here, this leaves the error word as it was.
EGL_SLOT EglBoolean eglBindTexImage(EglHandle, EglHandle, EglInt) { return EGL_FALSE_; }

// Of the attributes only the surface type is looked at; whatever else is asked for, the answer is
// the one configuration. A surface type of 0x84 has bit 0x80 and is refused, while 0x04 gets
// configuration 13.
EGL_SLOT EglBoolean eglChooseConfig(EglHandle display, const EglInt* attributes, EglHandle* configs,
                                    EglInt size, EglInt* count) {
  if (display != egl().display || size < 1) {
    if (count) *count = 0;
    return EGL_FALSE_;
  }
  // The list is attribute and value pairs, so stepping by two keeps a value from being read as an
  // attribute. A null list asks for nothing and matches; any other must end with EGL_NONE, the
  // only thing that stops the loop.
  for (const EglInt* pair = attributes; pair && pair[0] != EGL_NONE_; pair += 2) {
    if (pair[0] == EGL_SURFACE_TYPE_ && (pair[1] & kUnsupportedSurfaceBit)) return EGL_FALSE_;
  }
  if (count) *count = 1;
  if (configs) configs[0] = EGL_EMULATED_CONFIG;
  egl().error = EGL_SUCCESS_;
  return EGL_TRUE_;
}

EGL_SLOT EglBoolean eglCopyBuffers(EglHandle, EglHandle, EglHandle) { return EGL_FALSE_; }

// Only records the handle. The real context comes from glBridgeEnsureContext, and the share
// context and attribute list are ignored.
EGL_SLOT EglHandle eglCreateContext(EglHandle display, EglHandle config, EglHandle, const EglInt*) {
  if (!isCurrentDisplay(display)) {
    egl().error = EGL_BAD_DISPLAY_;
    return 0;
  }
  if (config != EGL_EMULATED_CONFIG) {
    egl().error = EGL_BAD_CONFIG_;
    return 0;
  }
  egl().error = EGL_SUCCESS_;
  egl().context = EGL_EMULATED_CONTEXT;
  return EGL_EMULATED_CONTEXT;
}

EGL_SLOT EglHandle eglCreatePbufferSurface(EglHandle, EglHandle, const EglInt*) { return 0; }

EGL_SLOT EglHandle eglCreatePixmapSurface(EglHandle, EglHandle, EglHandle, const EglInt*) { return 0; }

EGL_SLOT EglHandle eglCreateWindowSurface(EglHandle, EglHandle, EglHandle, const EglInt*) {
  egl().surface = EGL_EMULATED_SURFACE;
  // Makes the platform context now, so that OpenGL ES calls after this have one. The result does
  // not change the handle returned.
  glBridgeEnsureContext();
  return EGL_EMULATED_SURFACE;
}

// Forgets the handle only. The platform context stays open until glBridgeStop, so a context
// created again draws with the same one and finds its OpenGL ES objects still there.
EGL_SLOT EglBoolean eglDestroyContext(EglHandle display, EglHandle context) {
  if (!isCurrentDisplay(display) || context != egl().context) return EGL_FALSE_;
  egl().context = 0;
  egl().error = EGL_SUCCESS_;
  return EGL_TRUE_;
}

// Compares the handles and changes nothing: the surface stays recorded, and eglSwapBuffers goes on
// accepting it.
EGL_SLOT EglBoolean eglDestroySurface(EglHandle display, EglHandle surface) {
  return isCurrentDisplay(display) && surface == egl().surface ? EGL_TRUE_ : EGL_FALSE_;
}

EGL_SLOT EglBoolean eglGetConfigAttrib(EglHandle display, EglHandle config, EglInt attribute, EglInt* value) {
  // Cleared before the checks, so a refused handle or an attribute outside the table leaves 0
  // rather than the caller's old value: 0x3025 gives 24, 0x3026 gives 0 and EGL_FALSE.
  if (value) *value = 0;
  if (display != egl().display || config != EGL_EMULATED_CONFIG) return EGL_FALSE_;
  for (const ConfigAttribute& entry : kConfig) {
    if (entry.attribute != attribute) continue;
    if (value) *value = entry.value;
    egl().error = EGL_SUCCESS_;
    return EGL_TRUE_;
  }
  return EGL_FALSE_;
}

EGL_SLOT EglBoolean eglGetConfigs(EglHandle display, EglHandle* configs, EglInt size, EglInt* count) {
  if (!isCurrentDisplay(display)) {
    egl().error = EGL_BAD_DISPLAY_;
    if (count) *count = 0;
    return EGL_FALSE_;
  }
  if (count) *count = 1;
  // A size of 0 or a null array asks for the count alone, and nothing is stored.
  if (size != 0 && configs) configs[0] = EGL_EMULATED_CONFIG;
  egl().error = EGL_SUCCESS_;
  return EGL_TRUE_;
}

// The handle counts as current from eglCreateContext on, because eglMakeCurrent records nothing.
EGL_SLOT EglHandle eglGetCurrentContext(void) { return egl().context; }

EGL_SLOT EglHandle eglGetCurrentDisplay(void) { return egl().display; }

EGL_SLOT EglHandle eglGetCurrentSurface(EglInt) { return egl().surface; }

EGL_SLOT EglHandle eglGetDisplay(EglHandle native) {
  // Accepts 0, EGL's default display, and the value ruqGLGetNativeHandle gives out.
  if (native != 0 && native != GL_NATIVE_HANDLE) {
    egl().error = EGL_BAD_DISPLAY_;
    return 0;
  }
  egl().error = EGL_SUCCESS_;
  // Without this flag a display handle of 0 would match the zeroed state before any display was
  // obtained.
  egl().displayObtained = 1;
  egl().display = EGL_EMULATED_DISPLAY;
  return EGL_EMULATED_DISPLAY;
}

// Reading does not reset the word; it stays until another function here sets it.
EGL_SLOT EglInt eglGetError(void) { return egl().error; }

EGL_SLOT void* eglGetProcAddress(const char* name) { return platformGLProcAddress(name); }

EGL_SLOT EglBoolean eglInitialize(EglHandle display, EglInt* major, EglInt* minor) {
  if (!isCurrentDisplay(display)) {
    egl().error = EGL_BAD_DISPLAY_;
    return EGL_FALSE_;
  }
  // Must agree with the "1.3" of eglQueryString; neither follows the version word the bridge
  // keeps.
  if (major) *major = 1;
  if (minor) *minor = 3;
  egl().error = EGL_SUCCESS_;
  return EGL_TRUE_;
}

// The surfaces and the context are ignored, so a call that passes zeros to release them leaves the
// platform context as it is.
EGL_SLOT EglBoolean eglMakeCurrent(EglHandle display, EglHandle, EglHandle, EglHandle) {
  if (!isCurrentDisplay(display)) return EGL_FALSE_;
  egl().error = EGL_SUCCESS_;
  glBridgeEnsureContext();
  return EGL_TRUE_;
}

EGL_SLOT EglBoolean eglQueryContext(EglHandle, EglHandle, EglInt, EglInt*) { return EGL_FALSE_; }

EGL_SLOT const char* eglQueryString(EglHandle, EglInt name) {
  switch (name) {
    case EGL_VENDOR_:
      return "Pellowrithe (fake egl)";
    case EGL_VERSION_:
      return "1.3";
    case EGL_EXTENSIONS_:
      return "";
    default:
      return nullptr;
  }
}

EGL_SLOT EglBoolean eglQuerySurface(EglHandle, EglHandle, EglInt, EglInt*) { return EGL_FALSE_; }

EGL_SLOT EglBoolean eglReleaseTexImage(EglHandle, EglHandle, EglInt) { return EGL_FALSE_; }

EGL_SLOT EglBoolean eglSurfaceAttrib(EglHandle, EglHandle, EglInt, EglInt) { return EGL_FALSE_; }

EGL_SLOT EglBoolean eglSwapBuffers(EglHandle display, EglHandle surface) {
  if (!isCurrentDisplay(display) || surface != egl().surface) return EGL_FALSE_;
  // The context is made here if it does not exist yet. When that fails no frame is shown, and the
  // application still gets EGL_TRUE.
  if (glBridgeEnsureContext() == 0) platformGLSwapBuffers();
  return EGL_TRUE_;
}

EGL_SLOT EglBoolean eglSwapInterval(EglHandle, EglInt) { return EGL_FALSE_; }

// Handle 11 is refused by the display checks from here until eglGetDisplay is called again. The
// surface handle and the platform context are kept.
EGL_SLOT EglBoolean eglTerminate(EglHandle) {
  egl().display = 0;
  egl().context = 0;
  egl().error = EGL_SUCCESS_;
  return EGL_TRUE_;
}

EGL_SLOT EglBoolean eglWaitGL(void) { return EGL_FALSE_; }

EGL_SLOT EglBoolean eglWaitNative(EglInt) { return EGL_FALSE_; }
