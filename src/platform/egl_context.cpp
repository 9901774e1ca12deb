/*
 * Opens one OpenGL ES context through an EGL library loaded at run time, either on an X11 window
 * taken from SDL or on an off-screen pbuffer. Everything lives in a single static state: the
 * library and its function table stay loaded between contexts, while display, surface and context
 * are made by an open and dropped by a close. Opening runs from library to display, configuration,
 * surface and context, and each failing step records a text for platformGLFailure and undoes the
 * earlier ones. Nothing here locks the state, so callers must not use it from several threads at
 * once.
 */
#include "platform/egl_context.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

namespace {

// EGL's types as the ABI passes them: handles are pointers, integers 32-bit.
using EglDisplay = void*;
using EglConfig = void*;
using EglSurface = void*;
using EglContext = void*;
using EglInt = int32_t;
using EglBoolean = uint32_t;
using EglAttrib = intptr_t;

// The values of EGL 1.4 / 1.5 and of the platform extensions used here.
constexpr EglInt EGL_NONE_ = 0x3038;
constexpr EglInt EGL_ALPHA_SIZE_ = 0x3021;
constexpr EglInt EGL_BLUE_SIZE_ = 0x3022;
constexpr EglInt EGL_GREEN_SIZE_ = 0x3023;
constexpr EglInt EGL_RED_SIZE_ = 0x3024;
constexpr EglInt EGL_DEPTH_SIZE_ = 0x3025;
constexpr EglInt EGL_SURFACE_TYPE_ = 0x3033;
constexpr EglInt EGL_RENDERABLE_TYPE_ = 0x3040;
constexpr EglInt EGL_HEIGHT_ = 0x3056;
constexpr EglInt EGL_WIDTH_ = 0x3057;
constexpr EglInt EGL_CONTEXT_CLIENT_VERSION_ = 0x3098;
constexpr EglInt EGL_OPENGL_ES_API_ = 0x30A0;
constexpr EglInt EGL_PBUFFER_BIT_ = 0x0001;
constexpr EglInt EGL_WINDOW_BIT_ = 0x0004;
// These two bits belong to EGL_RENDERABLE_TYPE_ and the two above to EGL_SURFACE_TYPE_. The values
// coincide, so a mix-up would compile and ask for the wrong thing.
constexpr EglInt EGL_OPENGL_ES_BIT_ = 0x0001;
constexpr EglInt EGL_OPENGL_ES2_BIT_ = 0x0004;
constexpr uint32_t EGL_PLATFORM_X11_KHR_ = 0x31D5;
constexpr uint32_t EGL_PLATFORM_SURFACELESS_MESA_ = 0x31DD;

// Filled by loadEgl from the library's symbols. getPlatformDisplay may stay null; the others are
// all set once loadEgl has returned true.
struct EglCalls {
  EglDisplay (*getDisplay)(void* native);
  EglDisplay (*getPlatformDisplay)(uint32_t platform, void* native, const EglAttrib* attributes);
  EglBoolean (*initialize)(EglDisplay, EglInt*, EglInt*);
  EglBoolean (*terminate)(EglDisplay);
  EglBoolean (*bindAPI)(uint32_t api);
  EglBoolean (*chooseConfig)(EglDisplay, const EglInt*, EglConfig*, EglInt, EglInt*);
  EglSurface (*createWindowSurface)(EglDisplay, EglConfig, unsigned long, const EglInt*);
  EglSurface (*createPbufferSurface)(EglDisplay, EglConfig, const EglInt*);
  EglContext (*createContext)(EglDisplay, EglConfig, EglContext, const EglInt*);
  EglBoolean (*destroySurface)(EglDisplay, EglSurface);
  EglBoolean (*destroyContext)(EglDisplay, EglContext);
  EglBoolean (*makeCurrent)(EglDisplay, EglSurface, EglSurface, EglContext);
  EglBoolean (*swapBuffers)(EglDisplay, EglSurface);
  EglInt (*getError)();
  void* (*getProcAddress)(const char*);
};

// A non-null display means there is something to close, and a non-null context means the open got
// at least as far as creating one. The static instance starts zeroed, which is the closed state.
struct ContextState {
  void* library;  // libEGL, kept once opened: Mesa does not come back cleanly from a dlclose
  EglCalls egl;
  EglDisplay display;
  EglSurface surface;
  EglContext context;
  bool onWindow;
  char failure[256];
};

ContextState state;

// The file names of EGL here: the run-time name first (the unversioned one
// exists only beside the development files).
const char* const kEglLibraries[] = {"libEGL.so.1", "libEGL.so"};

// format must take a string and then an unsigned number, in that order. Text too long for the
// buffer is cut but stays terminated.
void fail(const char* format, const char* what, EglInt code) {
  snprintf(state.failure, sizeof state.failure, format, what, unsigned(code));
}

// Looks up one symbol in the opened library and stores it as the pointer type of the field. A
// missing symbol stores null and returns false.
template <typename T>
bool bind(T* function, const char* name) {
  *function = reinterpret_cast<T>(dlsym(state.library, name));
  return *function != nullptr;
}

bool loadEgl() {
  if (state.library) return true;
  const char* lastError = "no library name";
  for (const char* name : kEglLibraries) {
    state.library = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    if (state.library) break;
    // Read right after the failed dlopen, because a later dl call replaces the text. When both
    // names fail, the message for the second is reported.
    lastError = dlerror();
  }
  if (!state.library) {
    snprintf(state.failure, sizeof state.failure, "EGL could not be opened (%s)", lastError ? lastError : "");
    return false;
  }
  EglCalls& egl = state.egl;
  bool complete = bind(&egl.getDisplay, "eglGetDisplay") && bind(&egl.initialize, "eglInitialize") &&
                  bind(&egl.terminate, "eglTerminate") && bind(&egl.bindAPI, "eglBindAPI") &&
                  bind(&egl.chooseConfig, "eglChooseConfig") &&
                  bind(&egl.createWindowSurface, "eglCreateWindowSurface") &&
                  bind(&egl.createPbufferSurface, "eglCreatePbufferSurface") &&
                  bind(&egl.createContext, "eglCreateContext") && bind(&egl.destroySurface, "eglDestroySurface") &&
                  bind(&egl.destroyContext, "eglDestroyContext") && bind(&egl.makeCurrent, "eglMakeCurrent") &&
                  bind(&egl.swapBuffers, "eglSwapBuffers") && bind(&egl.getError, "eglGetError") &&
                  bind(&egl.getProcAddress, "eglGetProcAddress");
  // EGL 1.5's platform displays; an EGL 1.4 library has only the default one.
  bind(&egl.getPlatformDisplay, "eglGetPlatformDisplay");
  // The handle is reset along with the dlclose, so that the next call tries to load again instead
  // of taking the library as ready.
  if (!complete) {
    snprintf(state.failure, sizeof state.failure, "the EGL library lacks a function of EGL 1.4");
    dlclose(state.library);
    state.library = nullptr;
    return false;
  }
  return true;
}

// A display that needs no environment: X11 on the window's connection, or
// Mesa's surfaceless platform without a window (the default display would
// need DISPLAY or EGL_PLATFORM to be set).
EglDisplay openDisplay(const PlatformWindow* window) {
  EglCalls& egl = state.egl;
  EglDisplay display = nullptr;
  if (egl.getPlatformDisplay) {
    display = window ? egl.getPlatformDisplay(EGL_PLATFORM_X11_KHR_, window->display, nullptr)
                     : egl.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA_, nullptr, nullptr);
  }
  // Reached when the library has no eglGetPlatformDisplay or when that call gave no display. A
  // null argument asks for EGL's default display.
  if (!display) display = egl.getDisplay(window ? window->display : nullptr);
  return display;
}

}  // namespace

// Succeeds only once SDL has set a video mode on X11. The contents of out count only when the
// result is true, and the connection and window in it remain SDL's.
bool platformSDLWindow(PlatformWindow* out) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GetVideoSurface()) return false;
  SDL_SysWMinfo info;
  memset(&info, 0, sizeof info);
  // SDL_GetWMInfo checks this version before filling in the structure, so it has to be set after
  // the memset and before the call.
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return false;
  out->display = info.info.x11.display;
  out->window = info.info.x11.window;
  return out->display != nullptr && out->window != 0;
}

// Returns 0 with the context current on the calling thread, or 1 with the reason in
// platformGLFailure. Any earlier context is closed first, so a failed open leaves none at all.
// width and height matter only without a window.
int platformGLContextOpen(int majorVersion, const PlatformWindow* window, int32_t width, int32_t height) {
  platformGLContextClose();
  state.failure[0] = 0;
  if (!loadEgl()) return 1;
  EglCalls& egl = state.egl;

  state.display = openDisplay(window);
  if (!state.display || !egl.initialize(state.display, nullptr, nullptr)) {
    fail("%s failed (EGL error 0x%04X)", state.display ? "eglInitialize" : "eglGetDisplay", egl.getError());
    // The display was never initialised, so it is forgotten here rather than passed to
    // platformGLContextClose, which would terminate it.
    state.display = nullptr;
    return 1;
  }
  // eglCreateContext makes a context for the API bound at that time, so this has to come before
  // it.
  egl.bindAPI(EGL_OPENGL_ES_API_);

  // What SDL's OpenGL attributes ask for: 8 bits of red, green and blue, no
  // alpha, a 16-bit depth buffer at least.
  const EglInt attributes[] = {
      EGL_RED_SIZE_,        8,
      EGL_GREEN_SIZE_,      8,
      EGL_BLUE_SIZE_,       8,
      EGL_ALPHA_SIZE_,      0,
      EGL_DEPTH_SIZE_,      16,
      EGL_SURFACE_TYPE_,    window ? EGL_WINDOW_BIT_ : EGL_PBUFFER_BIT_,
      EGL_RENDERABLE_TYPE_, majorVersion >= 2 ? EGL_OPENGL_ES2_BIT_ : EGL_OPENGL_ES_BIT_,
      EGL_NONE_,
  };
  EglConfig configs[32];
  EglInt count = 0;
  if (!egl.chooseConfig(state.display, attributes, configs, 32, &count) || count < 1) {
    // The error code is read before the close because eglGetError reports on the latest EGL call,
    // and closing makes several. The failures below keep the same order.
    fail("%s found no configuration (EGL error 0x%04X)", "eglChooseConfig", egl.getError());
    platformGLContextClose();
    return 1;
  }

  // A window takes only the configurations of its own visual: try them in
  // EGL's order until one fits.
  EglConfig chosen = nullptr;
  for (EglInt i = 0; i < count && !state.surface; i++) {
    if (window) {
      state.surface = egl.createWindowSurface(state.display, configs[i], window->window, nullptr);
    } else {
      // Sizes of 0 or less become 1, so a pbuffer of 0 by 480 is made as 1 by 480.
      const EglInt size[] = {EGL_WIDTH_, width > 0 ? width : 1, EGL_HEIGHT_, height > 0 ? height : 1, EGL_NONE_};
      state.surface = egl.createPbufferSurface(state.display, configs[i], size);
    }
    // The context below must be created with the configuration its surface got, or eglMakeCurrent
    // may refuse the pair.
    if (state.surface) chosen = configs[i];
  }
  if (!state.surface) {
    fail("%s failed (EGL error 0x%04X)", window ? "eglCreateWindowSurface" : "eglCreatePbufferSurface",
         egl.getError());
    platformGLContextClose();
    return 1;
  }
  // A majorVersion of 2 or more asks for version 2 and anything lower for version 1, in step with
  // the renderable type chosen above.
  const EglInt contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION_, majorVersion >= 2 ? 2 : 1, EGL_NONE_};
  state.context = egl.createContext(state.display, chosen, nullptr, contextAttributes);
  if (!state.context) {
    fail("%s failed (EGL error 0x%04X)", "eglCreateContext", egl.getError());
    platformGLContextClose();
    return 1;
  }
  if (!egl.makeCurrent(state.display, state.surface, state.surface, state.context)) {
    fail("%s failed (EGL error 0x%04X)", "eglMakeCurrent", egl.getError());
    platformGLContextClose();
    return 1;
  }
  state.onWindow = window != nullptr;
  return 0;
}

// Can be called at any time, also halfway through a failed open, since it skips what was not
// created. The failure text and the loaded library are kept.
void platformGLContextClose() {
  if (!state.display) return;
  EglCalls& egl = state.egl;
  // Released first, because EGL puts off destroying a context or surface that is still current.
  egl.makeCurrent(state.display, nullptr, nullptr, nullptr);
  if (state.context) egl.destroyContext(state.display, state.context);
  if (state.surface) egl.destroySurface(state.display, state.surface);
  egl.terminate(state.display);
  state.display = nullptr;
  state.surface = nullptr;
  state.context = nullptr;
  state.onWindow = false;
}

bool platformGLContextIsOpen() { return state.context != nullptr; }

int platformGLContextOnWindow() { return state.context && state.onWindow ? 1 : 0; }

// Returns 1 when the swap succeeded, and 0 when it failed or no context is open. On a pbuffer the
// swap has no effect.
int platformGLSwapBuffers() {
  if (!state.context) return 0;
  return state.egl.swapBuffers(state.display, state.surface) ? 1 : 0;
}

// Loads the library if needed, so it works before a context is opened. A failed load returns null
// and leaves its reason in platformGLFailure.
void* platformGLProcAddress(const char* name) {
  if (!name || !loadEgl()) return nullptr;
  return state.egl.getProcAddress(name);
}

// Points into the static state, so the text changes with the next failure. platformGLContextOpen
// empties it at its start, so it is empty after a successful open.
const char* platformGLFailure() { return state.failure; }
